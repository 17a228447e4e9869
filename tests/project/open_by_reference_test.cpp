// Opening boards by reference through the real headless runner, kept running so that its picture
// server can be fetched from: the answer is the ordinary one without asset content, and the content
// comes from the answer's assetBase instead, byte for byte.
#include "project/data_url.h"
#include "tests/pictures/test_pictures.h"
#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/runner_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>

using nlohmann::ordered_json;
using namespace vistaloom;
using namespace vistaloom::testing;

namespace {

// Builds one request line for the runner: the name under "command" and the arguments under "args",
// dumped compactly so that the whole request stays on one line.
std::string command(const std::string& name, const ordered_json& args) {
    return ordered_json({{"command", name}, {"args", args}}).dump();
}

// Gives the smallest snapshot the runner takes as a board, with no nodes; each test supplies its
// own assets map.
ordered_json board(const ordered_json& assets) {
    return {{"format", "com.vistaloom.board"},
            {"name", "板"},
            {"nodes", ordered_json::array()},
            {"assets", assets}};
}

std::string data_url(const std::string& mime, const std::string& bytes) {
    return make_data_url(mime, bytes);
}

// What the page's encodeURIComponent makes of an id.
std::string uri_component(const std::string& text) {
    // Letters, digits and the nine marks are kept as they are. Every other byte, including each
    // byte of a multi-byte UTF-8 character, becomes %XX with uppercase hex digits. For example,
    // "b/2" becomes "b%2F2" and "photo one" becomes "photo%20one".
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
            out += c;
        } else {
            // Four chars hold '%', two hex digits and the terminating NUL. The byte is unsigned,
            // so it never needs more than two digits.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// A board written by Python's zipfile as another program would write it: deflated pictures under names
// of its own choosing.
std::string foreign_board(const TempDir& dir, const std::string& jpeg) {
    // The JPEG is first written to a file with its own name, so that Python can add it with
    // z.write under the archive name given.
    const std::string picture = dir.write("src/IMG_0001.JPG", jpeg);
    const std::string path = dir / "foreign.vistaloom";
    // One asset refers to a ZIP entry through "file", and the other keeps its data URL inline in
    // project.json, so the foreign board mixes both kinds.
    const ordered_json snapshot =
        board({{"photo one", {{"file", "assets/photos/IMG_0001.JPG"}, {"mimeType", "image/jpeg"}}},
               {"plain", {{"dataUrl", data_url("image/png", "inline in project.json")}}}});
    // The script takes the ZIP path as argv[1], the snapshot text as argv[2] and the picture file
    // as argv[3].
    run_process({"/usr/bin/env", "python3", "-c",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    z.writestr('project.json', sys.argv[2])\n"
                 "    z.write(sys.argv[3], 'assets/photos/IMG_0001.JPG')\n",
                 path, snapshot.dump(), picture},
                "");
    return path;
}

} // namespace

// Each of three boards is opened three ways: without the option, with it false and with it true.
// The by-reference answer must equal the ordinary one once each servable data URL is removed, and
// the server must give back those bytes.
TEST(OpenByReference, TheAnswerIsTheOrdinaryOneWithItsContentServedInstead) {
    TempDir dir;
    RunnerSession runner;
    const std::string jpeg = red_blue_jpeg(300, 200);
    const std::string png = picture_file("png", 20, 10, [](int, int) { return kGreen; });
    // A board saved by the app itself (every picture a stored entry) ...
    ASSERT_EQ(runner.request(ordered_json({{"dialog_answers", {dir / "own.vistaloom"}}}).dump()),
              R"({"ok":null})");
    // The assets cover a named picture, an id with a slash that needs escaping in the URL, and a
    // link that has no content at all. A save through the dialog first answers with the dialog
    // line, so the save's own result is read with next_line.
    runner.request(
        command("save_project_file",
                {{"snapshot", board({{"a", {{"dataUrl", data_url("image/jpeg", jpeg)}, {"name", "照片"}}},
                                     {"b/2", {{"dataUrl", data_url("image/png", png)}}},
                                     {"link", {{"url", "https://example.com"}}}})}}));
    const std::string saved = runner.next_line();
    ASSERT_TRUE(saved.starts_with(R"({"ok":{"path")")) << saved;
    // ... one written by another ZIP tool, and an old plain JSON board with its pictures inline.
    const std::string plain = dir.write(
        "plain.vistaloom", board({{"p", {{"dataUrl", data_url("image/png", png)}, {"mimeType", "image/png"}}},
                                  {"not base64", {{"dataUrl", "data:text/plain,hello"}}}})
                               .dump());
    // The boards come in this order: the one the app saved, the foreign ZIP and the plain JSON
    // file.
    for (const std::string& path : {dir / "own.vistaloom", foreign_board(dir, jpeg), plain}) {
        SCOPED_TRACE(path);
        // The ordinary answer is kept as text so that the option-false answer can be compared with
        // it byte for byte.
        const std::string ordinary = runner.request(command("open_project_at_path", {{"path", path}}));
        // Without the option, or with it false, the answer is what it always was, byte for byte.
        EXPECT_EQ(runner.request(command("open_project_at_path", {{"path", path}, {"byReference", false}})),
                  ordinary);
        const ordered_json by_value = ordered_json::parse(ordinary)["ok"];
        const ordered_json by_reference = ordered_json::parse(
            runner.request(command("open_project_at_path", {{"path", path}, {"byReference", true}})))["ok"];
        ASSERT_TRUE(by_reference.is_object()) << by_reference;

        std::vector<std::string> keys;
        for (const auto& [key, value] : by_reference.items()) {
            keys.push_back(key);
        }
        // ordered_json keeps the keys in the order the runner wrote them, so this also checks that
        // assetBase comes after the three ordinary keys.
        EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "snapshot", "assetBase"}));
        EXPECT_EQ(by_reference["path"], by_value["path"]);
        EXPECT_EQ(by_reference["name"], by_value["name"]);
        const std::string base = by_reference["assetBase"];

        // The snapshot is the ordinary one without the data URLs of what the server serves; each of those
        // is fetched from the server as exactly the bytes the data URL held.
        ordered_json expected = by_value["snapshot"];
        // Counts the assets fetched from the server for this board.
        size_t served = 0;
        for (auto& [id, record] : expected["assets"].items()) {
            SCOPED_TRACE(id);
            // Records without a data URL, such as the link, have nothing to serve and stay as they
            // are.
            if (!record.contains("dataUrl")) {
                continue;
            }
            // "data:text/plain,hello" in the plain board is not base64 and is expected to fail to
            // decode here.
            const auto decoded = decode_data_url(record["dataUrl"].get<std::string>());
            if (!decoded) {
                continue; // not content the server can serve: it stays inline
            }
            record.erase("dataUrl");
            // The id is escaped as the page would escape it before being appended to the base, so
            // "b/2" is requested as "b%2F2".
            const HttpAnswer answer = http_get(base + uri_component(id));
            EXPECT_EQ(answer.status, 200);
            // Compared with == rather than EXPECT_EQ, so a failure prints only the size and not
            // the whole picture.
            EXPECT_TRUE(answer.body == decoded->bytes) << answer.body.size() << " bytes";
            EXPECT_EQ(answer.header("content-type"), decoded->mime_type);
            ++served;
        }
        // Every board here holds at least one base64 picture, so zero means nothing was checked
        // against the server.
        EXPECT_GE(served, 1u);
        EXPECT_EQ(by_reference["snapshot"], expected);
        // A data URL without ";base64," may remain, as the plain board's text one does.
        EXPECT_EQ(by_reference["snapshot"].dump().find(";base64,"), std::string::npos);
    }
}

TEST(OpenByReference, RefusesWhatTheOrdinaryOpenRefusesWithTheSameText) {
    TempDir dir;
    const std::string missing_entry = dir / "missing_entry.vistaloom";
    const std::string climbing = dir / "climbing.vistaloom";
    const std::string no_project = dir / "no_project.vistaloom";
    // The first ZIP refers to assets/a.png but holds only assets/b.png. The second refers to a
    // path that leaves assets/ through "..". The third has no project.json.
    run_process(
        {"/usr/bin/env", "python3", "-c",
         "import sys, zipfile\n"
         "def board(path, assets, entries, project=True):\n"
         "    with zipfile.ZipFile(path, 'w') as z:\n"
         "        if project: z.writestr('project.json', '{\"format\":\"com.vistaloom.board\",\"assets\":'"
         " + assets + '}')\n"
         "        for name in entries: z.writestr(name, 'x')\n"
         "board(sys.argv[1], '{\"a\":{\"file\":\"assets/a.png\"}}', ['assets/b.png'])\n"
         "board(sys.argv[2], '{\"a\":{\"file\":\"assets/../x.png\"}}', ['x.png'])\n"
         "board(sys.argv[3], '{}', ['assets/a.png'], project=False)\n",
         missing_entry, climbing, no_project},
        "");
    // Valid JSON without a format field.
    const std::string not_a_board = dir.write("not_a_board.vistaloom", R"({"name":"x"})");
    // A valid board under the wrong extension.
    const std::string wrong_extension = dir.write("b.json", board(ordered_json::object()).dump());
    RunnerSession runner;
    struct Case {
        std::string path;
        std::string error;
    };
    // The last path is never created.
    const Case cases[] = {
        {missing_entry, "项目包缺少 assets/a.png"},
        {climbing, "非法资源路径: assets/../x.png"},
        {no_project, "项目包缺少 project.json"},
        {not_a_board, "缺少 format 字段"},
        {wrong_extension, "只能打开 .vistaloom 项目文件"},
        {dir / "gone.vistaloom", "找不到文件: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto ordinary =
            ordered_json::parse(runner.request(command("open_project_at_path", {{"path", c.path}})));
        const auto by_reference = ordered_json::parse(
            runner.request(command("open_project_at_path", {{"path", c.path}, {"byReference", true}})));
        // The ordinary answer must be exactly the expected error object, and the by-reference
        // answer must equal it.
        EXPECT_EQ(ordinary, ordered_json({{"error", c.error}}));
        EXPECT_EQ(by_reference, ordinary);
    }
    // A non-boolean option is refused with an argument error rather than the board's
    // missing-format error.
    EXPECT_EQ(ordered_json::parse(runner.request(
                  command("open_project_at_path", {{"path", not_a_board}, {"byReference", "yes"}}))),
              ordered_json({{"error", "命令 open_project_at_path 的参数无效: 参数 byReference 应为布尔值"}}));
}

TEST(OpenByReference, TheDialogOpenAndItsGrant) {
    TempDir dir;
    const std::string path =
        dir.write("b.vistaloom", board({{"p", {{"dataUrl", data_url("image/png", "png bytes")}}}}).dump());
    RunnerSession runner;
    // The scripted answer chooses the board. The request returns the dialog line, and the opened
    // answer follows on the next line.
    runner.request(ordered_json({{"dialog_answers", {path}}}).dump());
    const auto dialog =
        ordered_json::parse(runner.request(command("open_project_file", {{"byReference", true}})));
    EXPECT_EQ(dialog["dialog"]["title"], "打开 VistaLoom 项目");
    const auto opened = ordered_json::parse(runner.next_line())["ok"];
    ASSERT_TRUE(opened.contains("assetBase")) << opened;
    // "p" needs no escaping, so it is appended to the base as it is.
    EXPECT_EQ(http_get(opened["assetBase"].get<std::string>() + "p").body, "png bytes");
    EXPECT_FALSE(opened["snapshot"]["assets"]["p"].contains("dataUrl"));

    // Opening by path grants the board, as the ordinary open does, so the page may save it.
    const std::string other = dir.write("other.vistaloom", board(ordered_json::object()).dump());
    // The save to the same path only succeeds if this by-reference open granted the file.
    runner.request(command("open_project_at_path", {{"path", other}, {"byReference", true}}));
    const auto saved = ordered_json::parse(runner.request(
        command("save_project_to_path", {{"path", other}, {"snapshot", board(ordered_json::object())}})));
    EXPECT_TRUE(saved.contains("ok")) << saved;
}
