/*
 * Checks how opened files are handled. file_url_to_path turns a URL into a local path or nothing,
 * has_board_extension picks out the boards, and handle_opened_urls combines the two.
 * CapturedEvents takes the place of the page as the EventSink and records each emitted name and
 * payload. The tests check the event a batch of URLs produces, which paths FileAccessState grants,
 * and what take_pending_open_paths drains from the queue.
 */
#include "shell/opened_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace vistaloom;

// Only an empty host or localhost counts as local, and scheme and host match in any case. Escapes
// are decoded (%20 becomes a space), while a broken one like %zz stays as written. Query and
// fragment are cut off. An escape that decodes to a NUL byte, which no path can hold, rejects the
// whole URL.
TEST(FileUrlToPath, AcceptsOnlyLocalFileUrls) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///home/u/a.vistaloom", "/home/u/a.vistaloom"},
        {"file://localhost/home/u/a.vistaloom", "/home/u/a.vistaloom"},
        {"FILE://LocalHost/x.vistaloom", "/x.vistaloom"},
        {"file:///home/u/%E6%83%85%E7%BB%AA%20board.vistaloom", "/home/u/情绪 board.vistaloom"},
        {"file:///a/%zz.vistaloom", "/a/%zz.vistaloom"},
        {"file:///a/b.vistaloom?x=1#frag", "/a/b.vistaloom"},
        {"file://server/share/a.vistaloom", std::nullopt},
        {"https://example.com/a.vistaloom", std::nullopt},
        {"/plain/path.vistaloom", std::nullopt},
        {"file:relative.vistaloom", std::nullopt},
        {"file:///a/%00.vistaloom", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(file_url_to_path(c.url), c.path);
    }
}

// Only the last path component counts, with a trailing slash set aside. It must end in lower-case
// .vistaloom with at least one character before it, so .vistaloom fails while ..vistaloom passes.
TEST(HasBoardExtension, IsExactAndCaseSensitive) {
    struct Case {
        const char* path;
        bool board;
    };
    const Case cases[] = {
        {"/a/A.vistaloom", true},     {"/a/B.VISTALOOM", false},     {"/a/.vistaloom", false},
        {"/a/x.tar.vistaloom", true}, {"/a/x.vistaloom.zip", false}, {"/a/vistaloom", false},
        {"/a.vistaloom/x", false},    {"/a/x.vistaloom/", true},     {"/a/..vistaloom", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(has_board_extension(c.path), c.board);
    }
}

namespace {
struct CapturedEvents final : EventSink {
    std::vector<std::pair<std::string, std::string>> sent;
    void emit(const std::string& name, const std::string& payload) override {
        sent.emplace_back(name, payload);
    }
};
} // namespace

// B.VISTALOOM fails the extension check and D names a remote host, so only A and C are announced,
// granted and queued, in the order given. Their folder does not exist, so the grant needs no file
// on disk.
TEST(HandleOpenedUrls, GrantsQueuesAndAnnouncesOnlyBoards) {
    FileAccessState access;
    CapturedEvents events;
    handle_opened_urls({"file:///tmp/no-such-dir/A.vistaloom", "file:///tmp/no-such-dir/B.VISTALOOM",
                        "file:///tmp/no-such-dir/C.vistaloom", "file://host/D.vistaloom"},
                       access, events);

    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0].first, "vistaloom://open-project-files");
    EXPECT_EQ(nlohmann::json::parse(events.sent[0].second),
              nlohmann::json({"/tmp/no-such-dir/A.vistaloom", "/tmp/no-such-dir/C.vistaloom"}));
    EXPECT_TRUE(access.ensure_file_access("/tmp/no-such-dir/A.vistaloom"));
    EXPECT_FALSE(access.ensure_file_access("/tmp/no-such-dir/B.VISTALOOM"));
    EXPECT_EQ(*access.take_pending_open_paths(),
              (std::vector<std::string>{"/tmp/no-such-dir/A.vistaloom", "/tmp/no-such-dir/C.vistaloom"}));
}

// The page must be able to say why nothing opened; it is told of the files but may not read them.
TEST(HandleOpenedUrls, WithoutABoardAnnouncesTheRefusedFilesUngranted) {
    FileAccessState access;
    CapturedEvents events;
    handle_opened_urls(
        {"https://example.com/a.vistaloom", "file:///tmp/picture.png", "file:///tmp/.vistaloom"}, access,
        events);
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(events.sent[0].second),
              nlohmann::json({"/tmp/picture.png", "/tmp/.vistaloom"}));
    EXPECT_EQ(*access.take_pending_open_paths(),
              (std::vector<std::string>{"/tmp/picture.png", "/tmp/.vistaloom"}));
    EXPECT_FALSE(access.ensure_file_access("/tmp/picture.png"));
    EXPECT_FALSE(access.ensure_file_access("/tmp/.vistaloom"));
}

TEST(HandleOpenedUrls, DoesNothingWithoutALocalFile) {
    FileAccessState access;
    CapturedEvents events;
    handle_opened_urls({"https://example.com/a.vistaloom", "file://host/b.vistaloom"}, access, events);
    EXPECT_TRUE(events.sent.empty());
    EXPECT_TRUE(access.take_pending_open_paths()->empty());
}

TEST(HandleOpenedUrls, NonUtf8BytesBecomeReplacementCharacters) {
    FileAccessState access;
    CapturedEvents events;
    handle_opened_urls({"file:///tmp/%FFboard.vistaloom"}, access, events);
    ASSERT_EQ(events.sent.size(), 1u);
    // The decoded %FF byte is not UTF-8 and becomes U+FFFD in the payload. The literal is split so
    // the hex escape does not swallow the b that follows it.
    EXPECT_EQ(nlohmann::json::parse(events.sent[0].second)[0], "/tmp/\xEF\xBF\xBD"
                                                               "board.vistaloom");
}
