// The private folder for copies opened with the default application, and replacing user files.
#include "media/file_writes.h"
#include "media/private_temp_dir.h"
#include "tests/media/media_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vistaloom;
using namespace vistaloom::testing;
namespace fs = std::filesystem;

// The test runs three cases in order. First, a runtime base gives "<base>/vistaloom-open" at mode
// 0700. Second, that folder is opened to 0777 and asked for again, and it is back at 0700. Third,
// with no runtime base, the folder goes under the shared base with the effective user id in its
// name.
TEST(PrivateTempDir, IsCreatedPrivateAndTightenedWhenLoose) {
    TempDir dir;
    const std::string runtime = dir.mkdir("runtime");
    auto made = private_temp_dir({runtime, "/unused"});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, runtime + "/vistaloom-open");
    EXPECT_EQ(mode_of(*made), 0700u);

    ::chmod(made->c_str(), 0777);
    // The folder already exists this time, and the call is expected to succeed and reset the mode
    // rather than fail.
    ASSERT_TRUE(private_temp_dir({runtime, "/unused"}));
    EXPECT_EQ(mode_of(*made), 0700u) << "our own folder left open to others is closed again";

    const std::string shared = dir.mkdir("tmp");
    // std::nullopt stands for no runtime base. Only then does the second field show up in the
    // result.
    auto fallback = private_temp_dir({std::nullopt, shared});
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(*fallback, shared + "/vistaloom-open-" + std::to_string(::geteuid()));
    EXPECT_EQ(mode_of(*fallback), 0700u);
}

TEST(PrivateTempDir, RefusesLinksFilesAndOtherUsersFolders) {
    TempDir dir;
    const std::string link_base = dir.mkdir("a");
    fs::create_symlink(dir.mkdir("target"), link_base + "/vistaloom-open");
    const std::string file_base = dir.mkdir("b");
    dir.write("b/vistaloom-open", "");
    EXPECT_EQ(private_temp_dir({link_base, ""}).error(),
              "临时文件夹是符号链接，已拒绝使用: " + link_base + "/vistaloom-open");
    EXPECT_EQ(private_temp_dir({file_base, ""}).error(),
              "临时文件夹不是文件夹，已拒绝使用: " + file_base + "/vistaloom-open");

    // Handing a folder to another id needs chown, which only root may do. Without root, GTEST_SKIP
    // ends the test after the link and file checks.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    const std::string other_base = dir.mkdir("c");
    const std::string other = dir.mkdir("c/vistaloom-open");
    // The chown must succeed, or the other-owner refusal would never be reached.
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    EXPECT_EQ(private_temp_dir({other_base, ""}).error(), "临时文件夹属于其他用户，已拒绝使用: " + other);
}

TEST(WriteFileReplacing, FollowsALinkAndLeavesNoPartialFiles) {
    TempDir dir;
    const std::string real = dir.write("real.png", "old");
    ::chmod(real.c_str(), 0604);
    const std::string link = dir / "link.png";
    fs::create_symlink(real, link);
    // Written through the link: the target gets the content and keeps its mode, and the link stays
    // a link.
    ASSERT_TRUE(write_file_replacing(link, "new content"));
    EXPECT_TRUE(fs::is_symlink(link)) << "the link the user chose stays a link";
    EXPECT_EQ(read_file(real), "new content");
    EXPECT_EQ(mode_of(real), 0604u);

    const std::string fresh = dir / "fresh.png";
    ASSERT_TRUE(write_file_replacing(fresh, ""));
    EXPECT_TRUE(fs::exists(fresh));
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file gets 0666 less the umask. For example, a mask of 022 gives 0644.
    EXPECT_EQ(mode_of(fresh), 0666u & ~mask);

    // A folder fails with the system's text for that error.
    EXPECT_EQ(write_file_replacing(dir.mkdir("folder"), "x").error(), "Is a directory");
    // Exactly four entries remain: real.png, link.png, fresh.png and folder. No temporary file is
    // left by any write, the failed one included.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}
