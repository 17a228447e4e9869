// Reading what other programs copy, and handing them a picture of copied nodes: the parsing of the
// clipboard's file lists and HTML, the choice among its targets, and the commands in the real runner.
#include "media/asset_commands.h"
#include "project/base64.h"
#include "project/data_url.h"
#include "shell/commands/clipboard_commands.h"
#include "tests/pictures/test_pictures.h"
#include "tests/support/runner_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

using namespace vistaloom;
using nlohmann::ordered_json;
using vistaloom::testing::RunnerSession;
using vistaloom::testing::TempDir;

namespace {

using Paths = std::vector<std::string>;

TEST(ClipboardParsing, UriListsGiveLocalPathsOnly) {
    struct Case {
        const char* name;
        std::string text;
        Paths paths;
    };
    // Each line is read as a URI. Only file: URIs with no host or "localhost" give paths. Percent
    // escapes are decoded, and an entry that decodes to a NUL is dropped while the rest are kept.
    const std::vector<Case> cases = {
        {"one file, no final newline", "file:///home/u/a.png", {"/home/u/a.png"}},
        {"CRLF lines as the format asks", "file:///a.png\r\nfile:///b%20c.jpg\r\n", {"/a.png", "/b c.jpg"}},
        {"comments and blank lines", "# copied by a file manager\n\nfile:///x.png\n", {"/x.png"}},
        {"localhost is this machine", "file://localhost/srv/p.png", {"/srv/p.png"}},
        {"other hosts and web links have no path",
         "file://nas/share/p.png\nhttps://example.com/p.png\nsmb://nas/p.png\nfile:///ok.png",
         {"/ok.png"}},
        {"percent-encoded UTF-8 names", "file:///%E5%9B%BE/%E7%8C%AB.png", {"/图/猫.png"}},
        {"a NUL smuggled in is refused", "file:///a%00.png\nfile:///b.png", {"/b.png"}},
        {"a path with .. stays as written (the grant checks it)",
         "file:///a/../etc/x.png",
         {"/a/../etc/x.png"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths_from_uri_list(c.text), c.paths);
    }
}

TEST(ClipboardParsing, CopiedFilesSkipTheirCopyOrCutLine) {
    // The first line is skipped only when it is "copy" or "cut". The remaining lines follow the
    // same rules as a URI list.
    EXPECT_EQ(paths_from_copied_files("copy\nfile:///a.png\nfile:///b.jpg"), (Paths{"/a.png", "/b.jpg"}));
    EXPECT_EQ(paths_from_copied_files("cut\r\nfile:///a.png\r\n"), (Paths{"/a.png"}));
    EXPECT_EQ(paths_from_copied_files("file:///only.png"), (Paths{"/only.png"}));
    EXPECT_EQ(paths_from_copied_files("copy"), Paths{});
    EXPECT_EQ(paths_from_copied_files("copy\nhttps://example.com/a.png"), Paths{});
}

TEST(ClipboardParsing, HtmlGivesEveryImgSource) {
    struct Case {
        const char* name;
        std::string html;
        Paths sources;
    };
    // Sources come only from the exact attribute name "src" on a tag named exactly "img", in any
    // letter case and in document order. Entities in the value are decoded.
    const std::vector<Case> cases = {
        {"a browser's copied picture",
         R"(<meta charset='utf-8'><img src="file:///tmp/a.png" alt="x"/>)",
         {"file:///tmp/a.png"}},
        {"single quotes, capitals, spaces round =",
         "<IMG class='c' SRC = 'data:image/png;base64,AA=='>",
         {"data:image/png;base64,AA=="}},
        {"unquoted", "<img src=http://example.com/p.png width=3>", {"http://example.com/p.png"}},
        {"entities in the URL", R"(<img src="https://e.com/p?a=1&amp;b=2">)", {"https://e.com/p?a=1&b=2"}},
        {"data-src and srcset are not src",
         R"(<img data-src="file:///no.png" srcset="file:///no2.png 2x" src="file:///yes.png">)",
         {"file:///yes.png"}},
        {"a > inside a quoted value", R"(<img alt="a > b" src="file:///c.png">)", {"file:///c.png"}},
        {"several pictures in order",
         R"(<p><img src="file:///1.png"> text <img src='file:///2.png'></p>)",
         {"file:///1.png", "file:///2.png"}},
        {"other tags that start with img", R"(<imgur src="file:///no.png"><img/src="x">)", {}},
        {"an img without src, and text about img", R"(<img alt="none"> write <img> tags)", {}},
        {"an unclosed tag", R"(<img src="file:///a.png)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(html_picture_sources(c.html), c.sources);
    }
    // UTF-16 with its byte order mark, as some browsers offer text/html.
    const std::string ascii = R"(<img src="file:///u.png">)";
    // UTF-16 little-endian: the byte order mark, then each ASCII character followed by a zero
    // byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : ascii) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    EXPECT_EQ(html_picture_sources(utf16), Paths{"file:///u.png"});
}

// What another program put on the clipboard, for read_clipboard_paste.
class FakeClipboard final : public SystemClipboard {
public:
    explicit FakeClipboard(std::vector<std::pair<std::string, std::string>> content)
        : m_content(std::move(content)) {}
    // Offers the targets in the order the test listed them. This lets a test put PNG last and
    // still expect it to be chosen.
    std::vector<std::string> targets() override {
        Paths names;
        for (const auto& entry : m_content) {
            names.push_back(entry.first);
        }
        return names;
    }
    // Records every target that was read, so a test can check what was read as well as what was
    // pasted.
    std::optional<std::string> read(const std::string& target) override {
        reads.push_back(target);
        for (const auto& [offered, bytes] : m_content) {
            if (offered == target) {
                return bytes;
            }
        }
        return std::nullopt;
    }
    Status write(const std::string&, std::string) override { return {}; }
    // Stands in for the clipboard holding this program's own copy. The paste is expected to read
    // nothing at all when it does.
    bool holds_own_copy() override { return own; }

    Paths reads;
    bool own = false;

private:
    std::vector<std::pair<std::string, std::string>> m_content;
};

TEST(ClipboardPaste, TakesFilesFirstThenPictureDataThenHtmlPictures) {
    const std::string png = "\x89PNG\r\n\x1a\nfake";
    {
        SCOPED_TRACE("a file manager's copy, also offered as a picture");
        // Image data is offered too, but file entries win: the paths are taken and no picture is
        // read from the clipboard.
        FakeClipboard clipboard({{"image/png", png},
                                 {"x-special/gnome-copied-files", "copy\nfile:///a.jpg"},
                                 {"text/uri-list", "file:///a.jpg"}});
        const ClipboardPaste paste = read_clipboard_paste(clipboard);
        EXPECT_EQ(paste.paths, Paths{"/a.jpg"});
        EXPECT_TRUE(paste.pictures.empty());
    }
    {
        SCOPED_TRACE("an image viewer offers many types: PNG is taken, and only it is read");
        // PNG is chosen even though it is offered last, and the other picture types are never
        // read.
        FakeClipboard clipboard({{"image/bmp", "BM"}, {"image/jpeg", "\xFF\xD8"}, {"image/png", png}});
        const ClipboardPaste paste = read_clipboard_paste(clipboard);
        ASSERT_EQ(paste.pictures.size(), 1u);
        EXPECT_EQ(paste.pictures[0].mime_type, "image/png");
        EXPECT_EQ(paste.pictures[0].bytes, png);
        EXPECT_EQ(clipboard.reads, Paths{"image/png"});
    }
    {
        SCOPED_TRACE("a list of web links only falls through to the picture");
        FakeClipboard clipboard({{"text/uri-list", "https://e.com/a.png"}, {"image/jpeg", "\xFF\xD8jpeg"}});
        const ClipboardPaste paste = read_clipboard_paste(clipboard);
        EXPECT_TRUE(paste.paths.empty());
        ASSERT_EQ(paste.pictures.size(), 1u);
        EXPECT_EQ(paste.pictures[0].mime_type, "image/jpeg");
    }
    {
        SCOPED_TRACE("copied HTML: file: becomes a path, data: a picture, http: is never fetched");
        // The same HTML sorts sources three ways: the file URL becomes a path, the GIF data URL
        // becomes a picture, and the https URL is only counted in remote.
        const std::string html = R"(<img src="file:///p/a%20b.png"><img src=")" +
                                 make_data_url("image/gif", "GIF89a") +
                                 R"("><img src="https://e.com/c.png"><img src="data:text/html;base64,PGI+">)";
        FakeClipboard clipboard({{"text/html", html}, {"text/plain", "ignored"}});
        const ClipboardPaste paste = read_clipboard_paste(clipboard);
        EXPECT_EQ(paste.paths, Paths{"/p/a b.png"});
        ASSERT_EQ(paste.pictures.size(), 1u);
        EXPECT_EQ(paste.pictures[0].mime_type, "image/gif");
        EXPECT_EQ(paste.pictures[0].bytes, "GIF89a");
        EXPECT_EQ(paste.remote, 1u);
        // A data URL of a non-picture type ends up in refused rather than being dropped silently.
        EXPECT_EQ(paste.refused, Paths{"无法解析图片内容"}); // a data: URL that is no picture
    }
    {
        SCOPED_TRACE("text alone, or nothing, pastes nothing");
        FakeClipboard text({{"text/plain", "file:///a.png"}, {"UTF8_STRING", "file:///a.png"}});
        const ClipboardPaste from_text = read_clipboard_paste(text);
        EXPECT_TRUE(from_text.paths.empty() && from_text.pictures.empty());
        FakeClipboard empty({});
        EXPECT_TRUE(read_clipboard_paste(empty).pictures.empty());
    }
    {
        SCOPED_TRACE("the picture this program put there is the board's own copy, pasted by the page");
        FakeClipboard clipboard({{"image/png", png}});
        clipboard.own = true;
        EXPECT_TRUE(read_clipboard_paste(clipboard).pictures.empty());
        EXPECT_TRUE(clipboard.reads.empty());
    }
}

TEST(ClipboardPaste, RefusesOversizedPicturesBeforeDecodingThem) {
    // One byte over kPictureReadLimit is refused by its size, without being decoded. The refusal
    // message names the limit.
    std::string big(kPictureReadLimit + 1, '\0');
    FakeClipboard clipboard({{"image/png", std::move(big)}});
    const ClipboardPaste paste = read_clipboard_paste(clipboard);
    EXPECT_TRUE(paste.pictures.empty());
    EXPECT_EQ(paste.refused, Paths{"图片超过 128 MB 上限"});

    // A data: URL is measured by its text: this one is refused although its payload is not even
    // base64 (decoding it would have failed, after allocating its size).
    std::string html = R"(<img src="data:image/png;base64,)";
    // kPictureReadLimit / 3 * 4 is the base64 length of a payload at the limit. The 8 extra
    // characters take the text past it, so the size check rejects it before any decoding.
    html.append(kPictureReadLimit / 3 * 4 + 8, '!');
    html += R"(">)";
    FakeClipboard in_html({{"text/html", std::move(html)}});
    EXPECT_EQ(read_clipboard_paste(in_html).refused, Paths{"图片超过 128 MB 上限"});
}

// Request lines here default to an empty args object for commands that take no arguments.
std::string command(const std::string& name, const ordered_json& args = ordered_json::object()) {
    return ordered_json({{"command", name}, {"args", args}}).dump();
}

// Puts entries on the runner's clipboard, as another program would. Each entry names a target and
// gives its bytes as base64 or as text.
std::string hold(const ordered_json& entries) {
    return ordered_json({{"clipboard", entries}}).dump();
}

TEST(ClipboardCommands, PastedPicturesAreStagedAndCopiedFilesGranted) {
    TempDir dir;
    const std::string copied = dir.mkdir("copied");
    const std::string photo_path = copied + "/photo.jpg";
    const std::string photo = vistaloom::testing::red_blue_jpeg(48, 24);
    std::ofstream(photo_path, std::ios::binary) << photo;
    const std::string png =
        vistaloom::testing::picture_file("png", 30, 20, [](int, int) { return vistaloom::testing::kGreen; });

    RunnerSession runner;
    // Nothing on the clipboard: nothing to paste, and no failure.
    EXPECT_EQ(runner.request(command("read_system_clipboard")),
              R"({"ok":{"paths":[],"pictures":[],"remote":0}})");

    ASSERT_EQ(runner.request(hold({{{"target", "image/png"}, {"base64", base64_encode(png)}}})),
              R"({"ok":null})");
    const ordered_json picture = ordered_json::parse(runner.request(command("read_system_clipboard")))["ok"];
    ASSERT_EQ(picture["pictures"].size(), 1u) << picture;
    // A staged picture is answered by a 32-character reference, its size, its type, a name and the
    // dimensions read from the picture, instead of its bytes.
    EXPECT_EQ(picture["pictures"][0]["ref"].get<std::string>().size(), 32u) << picture;
    EXPECT_EQ(picture["pictures"][0]["size"], png.size());
    EXPECT_EQ(picture["pictures"][0]["mimeType"], "image/png");
    EXPECT_EQ(picture["pictures"][0]["name"], "剪贴板图片.png");
    EXPECT_EQ(picture["pictures"][0]["width"], 30);
    EXPECT_EQ(picture["pictures"][0]["height"], 20);

    // A file copied in a file manager is handed over: reading it needs no other grant.
    ASSERT_EQ(runner.request(
                  hold({{{"target", "x-special/gnome-copied-files"}, {"text", "copy\nfile://" + photo_path}},
                        {{"target", "text/uri-list"}, {"text", "file://" + photo_path + "\r\n"}}})),
              R"({"ok":null})");
    const std::string other = dir.path().string() + "/other.jpg";
    std::ofstream(other, std::ios::binary) << photo;
    // Before the clipboard is read, the copied file has no grant.
    EXPECT_TRUE(ordered_json::parse(runner.request(command("read_file_data_url", {{"path", photo_path}})))
                    .contains("error"));
    // Reading the clipboard is what grants the listed file. After it, reading the file returns its
    // data URL.
    const ordered_json files = ordered_json::parse(runner.request(command("read_system_clipboard")))["ok"];
    EXPECT_EQ(files["paths"], ordered_json::array({photo_path}));
    EXPECT_EQ(
        ordered_json::parse(runner.request(command("read_file_data_url", {{"path", photo_path}})))["ok"],
        make_data_url("image/jpeg", photo));
    // Only what was on the clipboard.
    EXPECT_TRUE(ordered_json::parse(runner.request(command("read_file_data_url", {{"path", other}})))
                    .contains("error"));
}

TEST(ClipboardCommands, CopiedNodesReachTheClipboardAsPng) {
    const std::string png =
        vistaloom::testing::picture_file("png", 4, 4, [](int, int) { return vistaloom::testing::kBlue; });
    RunnerSession runner;
    // Writing first emits a clipboard_set record with the target and the byte count, and only then
    // the command's answer, which is read by next_line.
    EXPECT_EQ(
        runner.request(command("write_clipboard_picture", {{"dataUrl", make_data_url("image/png", png)}})),
        ordered_json({{"clipboard_set", {{"target", "image/png"}, {"size", png.size()}}}}).dump());
    EXPECT_EQ(runner.next_line(), R"({"ok":null})");
    // The board's own copy is not pasted back as a picture of itself.
    EXPECT_EQ(runner.request(command("read_system_clipboard")),
              R"({"ok":{"paths":[],"pictures":[],"remote":0}})");

    struct Case {
        const char* name;
        std::string data_url;
        std::string error;
    };
    const std::vector<Case> refused = {
        {"not PNG", make_data_url("image/jpeg", "\xFF\xD8"), "只能把 PNG 图片放入系统剪贴板"},
        {"labelled PNG, not PNG inside", make_data_url("image/png", "<svg/>"),
         "只能把 PNG 图片放入系统剪贴板"},
        {"not a data URL", "https://e.com/a.png", "只能把 PNG 图片放入系统剪贴板"},
        {"too long, refused before decoding",
         "data:image/png;base64," + std::string(kDataUrlLengthLimit, 'A'),
         "图片超过 32 MB 上限，未放入系统剪贴板"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runner.request(command("write_clipboard_picture", {{"dataUrl", c.data_url}})),
                  ordered_json({{"error", c.error}}).dump());
    }
}

} // namespace
