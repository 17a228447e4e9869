/*
 * Tests `FileAccessState` together with the path helpers `is_same_or_inside` and
 * `normalize_for_access`. Grants go in through `grant_file` and `grant_folder` and are checked by
 * `ensure_file_access` and `ensure_folder_access`, whose results carry a fixed refusal text in
 * `error()`. Paths are compared after normalisation, which resolves links and dots, drops doubled
 * separators and keeps case. Folder grants cover everything beneath them, but a file grant never
 * opens its folder. The file side and the folder side fail independently when a lock breaks, and
 * pending open paths queue and drain in order.
 */
#include "shell/access/file_access_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace vistaloom;
using vistaloom::testing::TempDir;

// Paths are compared by whole elements, not by string prefix, so `/a/bc` is outside `/a/b`.
// Doubled and trailing separators are ignored and case matters. The root contains every absolute
// path, and an empty folder contains nothing.
TEST(IsSameOrInside, ComparesElementByElement) {
    struct Case {
        const char* folder;
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true},    {"/a/b", "/a/b/c", true},    {"/a/b", "/a/b/c/d/e.vistaloom", true},
        {"/a/b", "/a/bc", false},  {"/a/b", "/a/bc/d", false},  {"/a/b", "/a", false},
        {"/a/b/", "/a/b/c", true}, {"/a//b", "/a/b//c/", true}, {"/a/B", "/a/b/c", false},
        {"/", "/anything", true},  {"", "/a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " vs " + c.path);
        EXPECT_EQ(is_same_or_inside(c.folder, c.path), c.inside);
    }
}

// `link` is a directory symlink to `real`, so paths through it must resolve to the same canonical
// file.
TEST(NormalizeForAccess, ResolvesWhatExistsAndKeepsTheRest) {
    TempDir dir;
    const std::string real = dir.write("real/board.vistaloom");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");

    EXPECT_EQ(normalize_for_access(dir / "link/board.vistaloom"), real);
    EXPECT_EQ(normalize_for_access(dir / "real/./../real/board.vistaloom"), real);
    // A file not created yet normalises like its siblings: through its canonical parent.
    EXPECT_EQ(normalize_for_access(dir / "link/new.vistaloom"), dir / "real/new.vistaloom");
    // Nothing of it exists: unchanged apart from doubled and trailing separators.
    EXPECT_EQ(normalize_for_access("/no/such//place/x.vistaloom"), "/no/such/place/x.vistaloom");
    // A relative path is returned as it is; it is not made absolute.
    EXPECT_EQ(normalize_for_access("relative.vistaloom"), "relative.vistaloom");
}

// Grants one folder and one single file, then checks paths around both on disk.
TEST(FileAccessState, FileChecksFollowTheGrants) {
    TempDir dir;
    const std::string granted_folder = dir.mkdir("work");
    const std::string deep = dir.write("work/a/b/c/deep.vistaloom");
    const std::string sibling = dir.write("workshop/other.vistaloom");
    const std::string single = dir.write("single/one.vistaloom");
    const std::string neighbour = dir.write("single/two.vistaloom");
    std::filesystem::create_symlink(single, dir / "alias.vistaloom");

    FileAccessState state;
    ASSERT_TRUE(state.grant_folder(granted_folder));
    ASSERT_TRUE(state.grant_file(single));

    struct Case {
        std::string name;
        std::string path;
        bool allowed;
    };
    // `workshop` shares its first letters with `work` but is refused. The symlink
    // `alias.vistaloom` resolves to the granted file and passes, while `ONE` differs only in case
    // and is refused.
    const Case cases[] = {
        {"inside the folder at any depth", deep, true},
        {"the folder itself", granted_folder, true},
        {"a save target that does not exist yet", dir / "work/new.vistaloom", true},
        {"a sibling whose name starts with the folder's", sibling, false},
        {"the granted file", single, true},
        {"the granted file through a symbolic link", dir / "alias.vistaloom", true},
        {"the granted file with doubled separators", dir / "single//one.vistaloom", true},
        {"a neighbour of the granted file", neighbour, false},
        {"another case of a granted name", dir / "single/ONE.vistaloom", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = state.ensure_file_access(c.path);
        EXPECT_EQ(result.has_value(), c.allowed);
        // Every refusal is exactly `kFileRefusal`, and it never contains the requested path.
        if (!result) {
            EXPECT_EQ(result.error(), kFileRefusal);
            EXPECT_EQ(result.error().find(c.path), std::string::npos) << "the refusal must not name the path";
        }
    }
}

// A granted file inside `boards` does not open the folder itself. Granting the parent folder then
// covers both `boards` and a child that does not exist yet.
TEST(FileAccessState, FolderChecksIgnoreFileGrants) {
    TempDir dir;
    const std::string folder = dir.mkdir("boards");
    const std::string file = dir.write("boards/one.vistaloom");
    FileAccessState state;
    ASSERT_TRUE(state.grant_file(file));

    auto refused = state.ensure_folder_access(folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kFolderRefusal);
    EXPECT_EQ(std::string(kFolderRefusal), "AUTH_REQUIRED: 需要先通过\"设置工作空间\"重新授权这个文件夹");
    EXPECT_EQ(std::string(kFileRefusal),
              "AUTH_REQUIRED: 需要先通过\"打开项目\"或\"设置工作空间\"重新授权这个文件");

    ASSERT_TRUE(state.grant_folder(dir.path().string()));
    EXPECT_TRUE(state.ensure_folder_access(folder));
    EXPECT_TRUE(state.ensure_folder_access(dir / "boards/not-yet"));
}

// Both grants normalise to the same path. The grant is kept by path, so it still holds after the
// file is removed and after it is written again.
TEST(FileAccessState, GrantsOutliveTheFileAndCountOnce) {
    TempDir dir;
    const std::string file = dir.write("gone.vistaloom", "x");
    FileAccessState state;
    ASSERT_TRUE(state.grant_file(file));
    ASSERT_TRUE(state.grant_file(dir / "./gone.vistaloom"));
    std::filesystem::remove(file);
    EXPECT_TRUE(state.ensure_file_access(file)) << "a granted path whose file is gone stays granted";
    dir.write("gone.vistaloom", "again");
    EXPECT_TRUE(state.ensure_file_access(file));
}

// Pushes build up across calls in push order. A take empties the queue, so the second take
// succeeds but returns an empty list.
TEST(FileAccessState, PendingPathsAreTakenOnceInOrder) {
    FileAccessState state;
    ASSERT_TRUE(state.push_pending_open_paths({"/b.vistaloom", "/a.vistaloom"}));
    ASSERT_TRUE(state.push_pending_open_paths({"/c.vistaloom"}));
    auto first = state.take_pending_open_paths();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (std::vector<std::string>{"/b.vistaloom", "/a.vistaloom", "/c.vistaloom"}));
    auto second = state.take_pending_open_paths();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->empty());
}

// A failure escaping while a member's lock is held breaks that member for good, and only that member.
TEST(FileAccessState, ABrokenLockRefusesWithItsTextAndSparesTheOthers) {
    // The constructor takes the normaliser. This one returns paths unchanged and throws only for
    // `/explode`, so the failure happens while a grant call is under way.
    FileAccessState state([](const std::string& path) -> std::string {
        if (path == "/explode") {
            throw std::runtime_error("file system failure");
        }
        return path;
    });
    ASSERT_TRUE(state.grant_file("/kept.vistaloom"));

    // The throw breaks the file side: every later file call fails with the broken-state text, even
    // for `/kept.vistaloom`, which was granted before. Folder grants, folder checks and pending
    // paths keep working.
    auto broken = state.grant_file("/explode");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), kFilesBroken);
    EXPECT_EQ(state.ensure_file_access("/kept.vistaloom").error(), "文件授权状态不可用");
    EXPECT_EQ(state.grant_file("/other").error(), "文件授权状态不可用");

    ASSERT_TRUE(state.grant_folder("/work"));
    EXPECT_TRUE(state.ensure_folder_access("/work/x"));
    EXPECT_TRUE(state.push_pending_open_paths({"/p.vistaloom"}));

    // Breaking the folder side the same way leaves the pending-path queue usable.
    EXPECT_EQ(state.grant_folder("/explode").error(), "文件夹授权状态不可用");
    EXPECT_EQ(state.ensure_folder_access("/work/x").error(), "文件夹授权状态不可用");
    ASSERT_TRUE(state.take_pending_open_paths());
}

// Eight threads each grant and check 200 distinct files and regrant their own folder. Every check
// right after a grant must pass. All threads are joined before `state`, which they hold by
// reference, goes out of scope.
TEST(FileAccessState, ConcurrentGrantsAndChecksAgree) {
    FileAccessState state;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&state, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/f" + std::to_string(i);
                ASSERT_TRUE(state.grant_file(path));
                ASSERT_TRUE(state.ensure_file_access(path));
                ASSERT_TRUE(state.grant_folder("/folder" + std::to_string(t)));
                ASSERT_TRUE(state.ensure_file_access("/folder" + std::to_string(t) + "/x"));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}
