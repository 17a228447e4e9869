// Saves of content uploaded to the picture server first, through the real headless runner kept running
// (its picture server takes the uploads) and real files read back with Python's zipfile.
#include "project/data_url.h"
#include "shell/commands/shell_commands.h"
#include "tests/pictures/test_pictures.h"
#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/runner_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>

using nlohmann::ordered_json;
using namespace vistaloom;
using namespace vistaloom::testing;
namespace fs = std::filesystem;

namespace {

// The error text the runner answers with when a staged reference no longer resolves.
constexpr const char* kGone = "暂存的资源已不存在，请重新保存";

// ordered_json keeps command before args, so the request line is the same each time it is built.
std::string command(const std::string& name, const ordered_json& args = ordered_json::object()) {
    return ordered_json({{"command", name}, {"args", args}}).dump();
}

ordered_json board(const ordered_json& assets) {
    return {{"format", "com.vistaloom.board"},
            {"name", "板"},
            {"nodes", ordered_json::array()},
            {"assets", assets}};
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lists only the folder's direct entries, by file name.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Every entry of a board file as Python's zipfile reads it (checksums checked): JSON entries as text,
// others by their SHA-256. The manifest carries the time of the save and is left out.
ordered_json zip_view(const std::string& path) {
    // testzip() returns None only when every entry's checksum matches. The compression method of
    // each entry is compared too, in archive order. JSON entries are decoded as UTF-8 text so
    // differences show readably.
    const std::string script = R"(
import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([[i.filename, i.compress_type,
                   z.read(i).decode() if i.filename.endswith(".json") else hashlib.sha256(z.read(i)).hexdigest()]
                  for i in z.infolist() if i.filename != "manifest.json"]))
)";
    // Needs python3 on PATH; the archive path is passed as the script's first argument.
    return ordered_json::parse(run_process({"/usr/bin/env", "python3", "-c", script, path}, ""));
}

// An environment variable set (or removed) for the runners a test starts, and put back afterwards.
class ScopedEnv {
public:
    // The previous value, if any, is saved before the change. An empty optional unsets the
    // variable.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    // Stored as a pointer, so the name must outlive this object; the tests pass string literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The runner, its staging URL and uploads to it.
class Uploader {
public:
    // Reads stagingUrl from desktop_capabilities and requires a loopback URL: a port, then a path
    // of 64 hex digits and /staging/. Without a match, the port stays 0 and the root empty, so
    // later requests fail instead of reaching another server.
    explicit Uploader(RunnerSession& runner) {
        const ordered_json caps = ordered_json::parse(runner.request(command("desktop_capabilities")));
        m_capabilities = caps["ok"];
        const std::string url = m_capabilities.value("stagingUrl", "");
        std::smatch parts;
        EXPECT_TRUE(
            std::regex_match(url, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{64}/staging/))")))
            << url;
        if (!parts.empty()) {
            m_port = static_cast<uint16_t>(std::stoi(parts[1]));
            m_root = parts[2];
        }
    }

    const ordered_json& capabilities() const { return m_capabilities; }

    // Every request carries the app Origin. POST also sends the body's type and length. The target
    // is appended to the staging root, so "" posts to the root itself and a reference names one
    // upload.
    HttpAnswer send(const std::string& method, const std::string& target, const std::string& type = {},
                    const std::string& body = {}) {
        std::vector<std::string> headers = {"Origin: vistaloom://app"};
        if (method == "POST") {
            headers.push_back("Content-Type: " + type);
            headers.push_back("Content-Length: " + std::to_string(body.size()));
        }
        return http_request(m_port, method, m_root + target, "127.0.0.1:" + std::to_string(m_port), headers,
                            body);
    }

    // Expects 201 with a JSON ref, then reads the upload back to confirm the server holds exactly
    // these bytes. On any other status the ref is empty, so later checks fail rather than the
    // parse throwing.
    std::string stage(const std::string& bytes, const std::string& type) {
        const HttpAnswer answer = send("POST", "", type, bytes);
        EXPECT_EQ(answer.status, 201) << answer.body;
        const std::string ref = answer.status == 201 ? ordered_json::parse(answer.body)["ref"] : "";
        EXPECT_TRUE(send("GET", ref).body == bytes);
        return ref;
    }

private:
    ordered_json m_capabilities;
    uint16_t m_port = 0;
    std::string m_root;
};

} // namespace

TEST(StagedSaves, UploadedContentIsSavedAsTheSameContentSentInline) {
    TempDir dir;
    // The runner's staging folder goes where this test can watch it.
    const std::string temp = dir.mkdir("tmp");
    // Pointing TMPDIR at temp and removing XDG_RUNTIME_DIR puts the runner's staging folder under
    // temp.
    const ScopedEnv temp_dir("TMPDIR", temp);
    const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
    const std::string work = dir.mkdir("work");
    const std::string photo = red_blue_jpeg(640, 480);
    const std::string png = picture_file("png", 30, 20, [](int x, int) { return x < 10 ? kGreen : kBlue; });
    // The photo record has no mimeType and takes it from the data URL. The icon names image/png
    // itself, as its staged twin does.
    const ordered_json inline_board =
        board({{"photo", {{"id", "photo"}, {"dataUrl", make_data_url("image/jpeg", photo)}}},
               {"icon",
                {{"id", "icon"}, {"mimeType", "image/png"}, {"dataUrl", make_data_url("image/png", png)}}}});
    {
        // Scoped so the runner ends before the final check on its staging folder.
        RunnerSession runner;
        Uploader uploader(runner);
        // Everything the page was told before is still told, exactly.
        ordered_json told = uploader.capabilities();
        told.erase("stagingUrl");
        // HOME may be unset; an empty string is passed then.
        EXPECT_EQ(told, capabilities_record(std::getenv("HOME") ? std::getenv("HOME") : ""));
        // Exactly one staging folder exists while the runner is up.
        ASSERT_EQ(names_in(temp).size(), 1u);
        EXPECT_TRUE(names_in(temp).begin()->starts_with("vistaloom-staging-"));

        const ordered_json staged_board = board(
            {{"photo", {{"id", "photo"}, {"staged", uploader.stage(photo, "image/jpeg")}}},
             {"icon",
              {{"id", "icon"}, {"mimeType", "image/png"}, {"staged", uploader.stage(png, "image/png")}}}});
        // Saves into work are only accepted after the folder is granted.
        ASSERT_EQ(runner.request(ordered_json({{"grant_folder", work}}).dump()), R"({"ok":null})");
        const std::string inline_path = work + "/Inline.vistaloom";
        ASSERT_EQ(
            ordered_json::parse(runner.request(command(
                "save_project_to_path", {{"path", inline_path}, {"snapshot", inline_board}})))["ok"]["path"],
            inline_path);
        const ordered_json expected = zip_view(inline_path);
        ASSERT_EQ(expected.size(), 4u) << expected; // project.json, assets/, two pictures

        struct Case {
            const char* name;
            std::vector<std::string> lines; // the last one saves
            std::string path;
        };
        // A path given without an extension comes back with .vistaloom added. The dialog case
        // queues its answer before the save command. Every save uses the same staged board and
        // must match the inline archive.
        const Case cases[] = {
            {"to a path",
             {command("save_project_to_path", {{"path", work + "/Staged"}, {"snapshot", staged_board}})},
             work + "/Staged.vistaloom"},
            {"through the dialog",
             {ordered_json({{"dialog_answers", {work + "/Chosen"}}}).dump(),
              command("save_project_file", {{"snapshot", staged_board}})},
             work + "/Chosen.vistaloom"},
            {"as a new workspace board",
             {command("create_workspace_project",
                      {{"workspacePath", work}, {"suggestedName", "New"}, {"snapshot", staged_board}})},
             work + "/New.vistaloom"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string answer;
            // Only the answer to the last line, the save, is kept.
            for (const std::string& line : c.lines) {
                answer = runner.request(line);
            }
            // The dialog save first answers with its dialog record; the save's result follows on
            // the next line.
            if (answer.starts_with(R"({"dialog")")) {
                answer = runner.next_line();
            }
            EXPECT_EQ(ordered_json::parse(answer)["ok"]["path"], c.path) << answer;
            EXPECT_EQ(zip_view(c.path), expected);
        }
    }
    // The runner removed its staging folder when it ended.
    EXPECT_TRUE(names_in(temp).empty());
}

TEST(StagedSaves, ContentThatIsNoLongerStagedFailsTheSaveAndKeepsEverything) {
    TempDir dir;
    const std::string work = dir.mkdir("work");
    const std::string path = work + "/Board.vistaloom";
    RunnerSession runner;
    Uploader uploader(runner);
    ASSERT_EQ(runner.request(ordered_json({{"grant_folder", work}}).dump()), R"({"ok":null})");
    // Saved inline first, so its bytes can show that each failed save leaves the file untouched.
    const ordered_json before = board({{"a", {{"dataUrl", make_data_url("image/png", "the old picture")}}}});
    ASSERT_TRUE(ordered_json::parse(
                    runner.request(command("save_project_to_path", {{"path", path}, {"snapshot", before}})))
                    .contains("ok"));
    const std::string old_bytes = read_file(path);
    const std::string kept = uploader.stage("kept", "image/png");
    const std::string withdrawn = uploader.stage("withdrawn", "image/png");
    // DELETE withdraws an upload; 204 confirms it.
    ASSERT_EQ(uploader.send("DELETE", withdrawn).status, 204);

    // Covers a withdrawn reference and one the server never handed out.
    for (const std::string& ref : {withdrawn, std::string("0123456789abcdef0123456789abcdef")}) {
        SCOPED_TRACE(ref);
        // Together with content that is there: the whole save fails all the same.
        const ordered_json snapshot = board({{"a", {{"staged", kept}}}, {"b", {{"staged", ref}}}});
        EXPECT_EQ(runner.request(command("save_project_to_path", {{"path", path}, {"snapshot", snapshot}})),
                  ordered_json({{"error", kGone}}).dump());
        EXPECT_TRUE(read_file(path) == old_bytes);
        // A new workspace board is refused the same way, and no file is created.
        EXPECT_EQ(runner.request(
                      command("create_workspace_project",
                              {{"workspacePath", work}, {"suggestedName", "New"}, {"snapshot", snapshot}})),
                  ordered_json({{"error", kGone}}).dump());
        // The dialog answer is queued first. The save's direct reply is the dialog record, and its
        // result comes on the following line.
        runner.request(ordered_json({{"dialog_answers", {work + "/Chosen"}}}).dump());
        runner.request(command("save_project_file", {{"snapshot", snapshot}})); // the dialog's record
        EXPECT_EQ(runner.next_line(), ordered_json({{"error", kGone}}).dump());
        // Only the first board is left, so none of the failed saves created a file.
        EXPECT_EQ(names_in(work), std::set<std::string>{"Board.vistaloom"});
    }
}

TEST(StagedSaves, DroppedPicturesAreCopiedFromTheirFilesAndSavedAsTheyWereWhenDropped) {
    TempDir dir;
    const ScopedEnv temp_dir("TMPDIR", dir.mkdir("tmp"));
    const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
    const std::string work = dir.mkdir("work");
    const std::string dropped = dir.mkdir("dropped");
    // The photo is 64 by 32 but carries an orientation that turns it, so its staged size is
    // expected as 32 by 64.
    const std::string photo = with_orientation(red_blue_jpeg(64, 32), 6);
    const std::string png = picture_file("png", 30, 20, [](int x, int) { return x < 10 ? kGreen : kBlue; });
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dropped + "/" + name, std::ios::binary) << bytes;
        return dropped + "/" + name;
    };
    // The list pairs each kind of input with its expected outcome: three readable pictures, a text
    // file, a folder with a picture name, a path never created, and a picture outside every
    // granted folder. The last is written just below, before the request.
    const std::vector<std::string> paths = {
        write("photo.jpg", photo),           write("icon.png", png),          write("drawing.svg", svg),
        write("notes.txt", "text"),          dir.mkdir("dropped/folder.png"), dropped + "/missing.png",
        dir.path().string() + "/secret.png", // exists, but nobody handed it over
    };
    std::ofstream(dir.path().string() + "/secret.png", std::ios::binary) << png;
    const ordered_json inline_board =
        board({{"photo", {{"id", "photo"}, {"dataUrl", make_data_url("image/jpeg", photo)}}},
               {"icon",
                {{"id", "icon"}, {"mimeType", "image/png"}, {"dataUrl", make_data_url("image/png", png)}}}});

    RunnerSession runner;
    Uploader uploader(runner);
    ASSERT_EQ(runner.request(ordered_json({{"grant_folder", work}}).dump()), R"({"ok":null})");
    // The dropped folder must be granted for its files to be read. secret.png lies outside both
    // granted folders.
    ASSERT_EQ(runner.request(ordered_json({{"grant_folder", dropped}}).dump()), R"({"ok":null})");
    // One answer per path, in the same order, so answer[i] belongs to paths[i].
    const ordered_json answer =
        ordered_json::parse(runner.request(command("stage_import_pictures", {{"paths", paths}})))["ok"];
    ASSERT_EQ(answer.size(), paths.size()) << answer;
    // Pictures: a reference, the size of the file, the media type, and the size shown (turned).
    EXPECT_EQ(answer[0]["size"], photo.size());
    EXPECT_EQ(answer[0]["mimeType"], "image/jpeg");
    EXPECT_EQ(std::pair(answer[0]["width"].get<int>(), answer[0]["height"].get<int>()), std::pair(32, 64));
    EXPECT_EQ(std::pair(answer[1]["width"].get<int>(), answer[1]["height"].get<int>()), std::pair(30, 20));
    // A kind only the page decodes is staged without a size.
    EXPECT_EQ(answer[2]["mimeType"], "image/svg+xml");
    EXPECT_FALSE(answer[2].contains("width")) << answer[2];
    EXPECT_TRUE(uploader.send("GET", answer[2]["ref"]).body == svg);
    // Everything else is refused with its reason, and does not stop the rest.
    EXPECT_EQ(answer[3], ordered_json({{"error", "只允许读取图片内容"}}));
    EXPECT_EQ(answer[4], ordered_json({{"error", "读取文件失败: 不是普通文件"}}));
    EXPECT_TRUE(answer[5]["error"].get<std::string>().starts_with("读取文件失败")) << answer[5];
    EXPECT_TRUE(answer[6].contains("error") && !answer[6].contains("ref")) << answer[6];

    // What was dropped is what is saved, even when the file changes afterwards.
    std::ofstream(paths[0], std::ios::binary | std::ios::trunc) << "changed";
    std::filesystem::remove(paths[1]);
    const ordered_json staged_board =
        board({{"photo", {{"id", "photo"}, {"staged", answer[0]["ref"]}}},
               {"icon", {{"id", "icon"}, {"mimeType", "image/png"}, {"staged", answer[1]["ref"]}}}});
    // Both boards are saved by the same runner, so their archives differ only if the assets do.
    for (const auto& [name, snapshot] :
         {std::pair{"Inline", inline_board}, std::pair{"Dropped", staged_board}}) {
        const std::string path = work + "/" + name + ".vistaloom";
        const ordered_json saved = ordered_json::parse(
            runner.request(command("save_project_to_path", {{"path", path}, {"snapshot", snapshot}})));
        ASSERT_EQ(saved["ok"]["path"], path) << saved;
    }
    EXPECT_EQ(zip_view(work + "/Dropped.vistaloom"), zip_view(work + "/Inline.vistaloom"));
}
