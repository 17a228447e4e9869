// The workspace folder commands, through the real headless runner and real folders: what is listed, the
// names new and renamed boards get, what is refused, and that nothing is written where it must not be.
#include "project/base64.h"
#include "project/container.h"
#include "shell/bridge/dispatcher.h"
#include "shell/commands/command_table.h"
#include "shell/headless/scripted_services.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace vistaloom;
using nlohmann::json;
using nlohmann::ordered_json;
using vistaloom::testing::invoke_lines;
using vistaloom::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The exact answer the runner gives when a folder command names a folder with no grant covering
// it. The tests compare whole answers against this text.
constexpr const char* kFolderRefusalText = "AUTH_REQUIRED: 需要先通过\"设置工作空间\"重新授权这个文件夹";
// The exact answer the runner gives when a command needs a granted file and the file has no grant,
// by itself or through a folder.
constexpr const char* kFileRefusalText =
    "AUTH_REQUIRED: 需要先通过\"打开项目\"或\"设置工作空间\"重新授权这个文件";

// Builds one request line for the headless runner. ordered_json keeps the keys in insertion order,
// so "command" always comes before "args" in the dumped text.
std::string command(const std::string& name, const ordered_json& args) {
    return ordered_json({{"command", name}, {"args", args}}).dump();
}
std::string grant_folder(const std::string& path) {
    return ordered_json({{"grant_folder", path}}).dump();
}
std::string grant_file(const std::string& path) {
    return ordered_json({{"grant_file", path}}).dump();
}

// The runner answers every line it reads, grant lines included, so answers[i] belongs to lines[i].
// The tests below index the answers on that basis.
std::vector<ordered_json> run(const std::vector<std::string>& lines) {
    std::vector<ordered_json> answers;
    for (const auto& line : invoke_lines(lines)) {
        answers.push_back(ordered_json::parse(line));
    }
    return answers;
}

// The answer to the last line, the lines before it being set-up.
ordered_json last_answer(const std::vector<std::string>& lines) {
    auto answers = run(lines);
    // An empty answer list gives null rather than throwing, so a runner that printed nothing fails
    // the comparison with a readable message.
    return answers.empty() ? ordered_json() : answers.back();
}

// The smallest snapshot the commands accept as a board. Removing "format" from it is how the tests
// below get the board-validation error.
ordered_json board(const std::string& name) {
    return {{"format", "com.vistaloom.board"},
            {"name", name},
            {"nodes", json::array()},
            {"artboards", json::array()},
            {"assets", json::object()}};
}

// A board with one picture inline, as the page sends it when the file does not exist yet.
ordered_json board_with_picture(const std::string& name) {
    ordered_json snapshot = board(name);
    snapshot["assets"]["pic1"] = {{"id", "pic1"},
                                  {"mimeType", "image/png"},
                                  {"dataUrl", "data:image/png;base64," + base64_encode("\x89PNG pixels")}};
    snapshot["nodes"].push_back({{"id", "n1"}, {"type", "image"}, {"assetId", "pic1"}});
    return snapshot;
}

// Packs the snapshot into the container format that the listing and opening code reads. On failure
// the test is marked failed and an empty string is written instead, so the test keeps running.
std::string container_bytes(const ordered_json& snapshot) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(snapshot.dump());
    // The snapshot goes through simdjson because pack_project_zip takes a simdjson DOM element,
    // not an nlohmann value.
    auto packed = pack_project_zip(parser.parse(text).value(), std::nullopt);
    EXPECT_TRUE(packed) << (packed ? "" : packed.error());
    return packed ? *packed : "";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void set_modified(const std::string& path, int64_t seconds) {
    // Sets the access time and the modified time to the same value. The listing reports the
    // modified time.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // AT_SYMLINK_NOFOLLOW stamps a link itself rather than its target. A failing ASSERT here only
    // leaves this helper, so the calling test keeps running.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    // Lists a single level, without following links. Directories and links count as names, which
    // lets the tests catch stray folders and dangling entries.
    for (const auto& item : fs::directory_iterator(folder)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// What opening the file gives the page: the board with its pictures inline again.
json opened_snapshot(const std::string& path) {
    // Decodes the same way opening does, so a test can compare what was written with what the page
    // would get back. On failure it returns null after recording the failure.
    auto decoded = decode_project_file(read_file(path));
    EXPECT_TRUE(decoded) << path << ": " << (decoded ? "" : decoded.error());
    return decoded ? json::parse(decoded->json) : json();
}

} // namespace

// --- listing -----------------------------------------------------------------------------------------

TEST(WorkspaceListing, ListsOnlyBoardFilesNewestFirst) {
    TempDir dir;
    // a is a container and b is plain JSON. Both are listed, each with the name taken from its own
    // snapshot.
    const std::string a = dir.write("a.vistaloom", container_bytes(board("A")));
    const std::string b = dir.write("b.vistaloom", board("B").dump());
    const std::string old = dir.write("old.vistaloom", board("Old").dump());
    set_modified(a, 1765000000); // 10:00
    set_modified(b, 1765003600); // 11:00
    // A time before the epoch is listed as 0, not as a negative number.
    set_modified(old, -3600);    // before 1970
    // The decoys below are all left out: another extension, the extension in capitals, a name that
    // is nothing but the extension, a directory named like a board, and a link to a board.
    dir.write("notes.txt", board("Notes").dump());
    dir.write("c.VISTALOOM", board("C").dump());
    dir.write(".vistaloom", board("Hidden").dump());
    dir.write("d.vistaloom/inner.vistaloom", board("Inner").dump());
    fs::create_symlink(a, dir / "e.vistaloom");

    const ordered_json answer =
        last_answer({grant_folder(dir.path()), command("list_workspace_projects", {{"path", dir.path()}})});
    // The expected order is newest first: b at 1765003600, then a at 1765000000, then old clamped
    // to 0. The sizes are whatever the files hold on disk.
    const ordered_json expected = {
        {{"path", b},
         {"name", "B"},
         {"thumbnail", nullptr},
         {"size", fs::file_size(b)},
         {"modified_at", 1765003600}},
        {{"path", a},
         {"name", "A"},
         {"thumbnail", nullptr},
         {"size", fs::file_size(a)},
         {"modified_at", 1765000000}},
        {{"path", old},
         {"name", "Old"},
         {"thumbnail", nullptr},
         {"size", fs::file_size(old)},
         {"modified_at", 0}},
    };
    EXPECT_EQ(answer, ordered_json({{"ok", expected}}));
}

// The display name is the snapshot's name trimmed of Unicode white space. It falls back to the
// file name without its extension when the name is blank, not a string, or the file cannot be read
// as a board. The thumbnail is kept only when it is a string starting with "data:image/" and
// shorter than 2,000,000 characters.
TEST(WorkspaceListing, TakesNameAndThumbnailFromTheSnapshotOnlyWhenUsable) {
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    const auto with = [](ordered_json snapshot, const char* key, ordered_json value) {
        snapshot[key] = std::move(value);
        return snapshot;
    };
    const auto thumbnail_of_size = [](size_t size) {
        // The prefix "data:image/png;base64," is 22 characters long, so the result is exactly size
        // characters long. For example, size 1999999 gives 22 + 1999977 = 1999999.
        return "data:image/png;base64," + std::string(size - 22, 'A');
    };
    struct Case {
        const char* file;
        std::string content;
        ordered_json name;
        ordered_json thumbnail;
    };
    // A zip with no entries: the four-byte end-of-archive signature followed by 18 zero bytes, 22
    // bytes in all. It is still listed, under its file name.
    const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    const Case cases[] = {
        {"padded.vistaloom", container_bytes(with(board("  Moodboard  "), "thumbnail", png)), "Moodboard",
         png},
        {"unicode padded.vistaloom", board("\u3000情绪板\u00a0").dump(), "情绪板", nullptr},
        {"blank name.vistaloom", board("   ").dump(), "blank name", nullptr},
        {"number name.vistaloom", with(board("x"), "name", 42).dump(), "number name", nullptr},
        {"no format.vistaloom", ordered_json({{"name", "Still listed"}}).dump(), "Still listed", nullptr},
        {"garbage.vistaloom", "not a board", "garbage", nullptr},
        {"broken zip.vistaloom", std::string("PK\x03\x04", 4) + "broken", "broken zip", nullptr},
        {"empty zip.vistaloom", empty_zip, "empty zip", nullptr},
        {"empty.vistaloom", "", "empty", nullptr},
        {"text thumb.vistaloom", with(board("T1"), "thumbnail", "data:text/plain;base64,aGk=").dump(), "T1",
         nullptr},
        {"bare thumb.vistaloom", with(board("T2"), "thumbnail", "data:image/").dump(), "T2", "data:image/"},
        {"largest thumb.vistaloom", with(board("T3"), "thumbnail", thumbnail_of_size(1999999)).dump(), "T3",
         thumbnail_of_size(1999999)},
        {"too large thumb.vistaloom", with(board("T4"), "thumbnail", thumbnail_of_size(2000000)).dump(), "T4",
         nullptr},
        {"object thumb.vistaloom", with(board("T5"), "thumbnail", {{"src", png}}).dump(), "T5", nullptr},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.write(c.file, c.content);
    }
    const ordered_json answer =
        last_answer({grant_folder(dir.path()), command("list_workspace_projects", {{"path", dir.path()}})});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    std::map<std::string, ordered_json> by_path;
    // Entries are keyed by path because the order of entries that share a modified time is not
    // what this test checks.
    for (const auto& entry : answer["ok"]) {
        by_path[entry["path"]] = entry;
    }
    EXPECT_EQ(by_path.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ordered_json& entry = by_path[dir / c.file];
        EXPECT_EQ(entry["name"], c.name);
        EXPECT_EQ(entry["thumbnail"], c.thumbnail);
        // The size is the byte count of the file in every case, including files that could not be
        // read as boards.
        EXPECT_EQ(entry["size"], c.content.size());
    }
}

TEST(WorkspaceListing, RefusesFoldersNotHandedOverAndReportsUnreadableOnes) {
    TempDir dir;
    const std::string workspace = dir.mkdir("w");
    const std::string board_file = dir.write("w/a.vistaloom", board("A").dump());
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"nothing granted", {}, workspace, kFolderRefusalText},
        {"only a file inside granted", {grant_file(board_file)}, workspace, kFolderRefusalText},
        {"sibling with a longer name", {grant_folder(workspace)}, workspace + "2", kFolderRefusalText},
        {"missing folder inside a grant",
         {grant_folder(dir.path())},
         dir / "gone",
         "No such file or directory"},
        {"a file, not a folder", {grant_folder(dir.path())}, board_file, "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = c.setup;
        lines.push_back(command("list_workspace_projects", {{"path", c.path}}));
        EXPECT_EQ(last_answer(lines), ordered_json({{"error", c.error}}));
    }
}

// --- creating ----------------------------------------------------------------------------------------

TEST(WorkspaceCreate, TakesTheFirstFreeNumberedName) {
    TempDir dir;
    const std::string w = dir.path();
    // Board and Board 2 are taken, so the first free numbered name is Board 3.
    dir.write("Board.vistaloom", "taken");
    dir.write("Board 2.vistaloom", "taken");
    const auto create =
        command("create_workspace_project",
                {{"workspacePath", w}, {"suggestedName", "Board"}, {"snapshot", board("Board")}});

    auto lines = invoke_lines({grant_folder(w), create});
    ASSERT_EQ(lines.size(), 2u);
    // The raw text is compared rather than parsed JSON, which also pins the key order path, name,
    // snapshot and the null snapshot for a new board.
    EXPECT_EQ(lines[1],
              R"({"ok":{"path":")" + dir / "Board 3.vistaloom" + R"(","name":"Board 3","snapshot":null}})");

    // A gap left by a deleted board is filled first.
    fs::remove(dir / "Board 2.vistaloom");
    const ordered_json again = last_answer({grant_folder(w), create});
    EXPECT_EQ(again["ok"]["path"], dir / "Board 2.vistaloom");
    EXPECT_EQ(read_file(dir / "Board.vistaloom"), "taken");
    // The file gets the numbered name, but the board inside keeps the name it was sent with.
    EXPECT_EQ(opened_snapshot(dir / "Board 2.vistaloom")["name"], "Board");
}

TEST(WorkspaceCreate, NamesTheFileAfterTheCleanedSuggestion) {
    struct Case {
        const char* name;
        ordered_json suggested; // absent when null is not meant literally: see `send`
        bool send;
        std::string file;
    };
    const Case cases[] = {
        {"missing", nullptr, false, "Untitled.vistaloom"},
        {"null", nullptr, true, "Untitled.vistaloom"},
        {"white space only", "  \u3000", true, "Untitled.vistaloom"},
        {"slash stays in the folder", "a/b", true, "a_b.vistaloom"},
        {"climbing out stays in the folder", "../../x", true, ".._.._x.vistaloom"},
        {"forbidden characters", "Trip: \"1\"?*<>|\\", true, "Trip_ _1_______.vistaloom"},
        {"trimmed", "  情绪板  ", true, "情绪板.vistaloom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string w = dir.mkdir("w");
        ordered_json args = {{"workspacePath", w}, {"snapshot", board("x")}};
        if (c.send) {
            args["suggestedName"] = c.suggested;
        }
        const ordered_json answer = last_answer({grant_folder(w), command("create_workspace_project", args)});
        EXPECT_EQ(answer["ok"]["path"], dir / ("w/" + c.file)) << answer;
        // The folder holds exactly the one new file, and its parent holds nothing but w. Together
        // they show that no path in the name reached outside.
        EXPECT_EQ(names_in(w), std::set<std::string>{c.file});
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"w"});
    }
}

TEST(WorkspaceCreate, WritesAContainerThatOpensAsTheSameBoard) {
    TempDir dir;
    const ordered_json snapshot = board_with_picture("Trip");
    const ordered_json answer = last_answer(
        {grant_folder(dir.path()),
         command("create_workspace_project",
                 {{"workspacePath", dir.path()}, {"suggestedName", "Trip"}, {"snapshot", snapshot}})});
    const std::string path = dir / "Trip.vistaloom";
    ASSERT_EQ(answer, ordered_json({{"ok", {{"path", path}, {"name", "Trip"}, {"snapshot", nullptr}}}}));
    // The file starts with the zip local-header signature, so it is written as a container even
    // though the request carried plain JSON.
    EXPECT_TRUE(read_file(path).starts_with("PK\x03\x04"));
    // Both sides go through json rather than ordered_json, so the comparison ignores key order.
    EXPECT_EQ(opened_snapshot(path), json::parse(snapshot.dump()));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Trip.vistaloom"}); // no ".part" or other leftovers
}

// Data URLs of 16 KB and more arrive lifted out of the request, as the page's pictures and thumbnails
// mostly are; the board must hold their text, not the markers standing in for it.
TEST(WorkspaceCreate, KeepsLargeDataUrlsWhole) {
    TempDir dir;
    ordered_json snapshot = board("Big");
    // Varied bytes instead of zeros, so a truncated or shifted copy cannot compare equal by
    // accident.
    std::string picture(40000, '\0');
    for (size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<char>(i * 7 % 251);
    }
    snapshot["assets"]["pic1"] = {{"id", "pic1"},
                                  {"mimeType", "image/png"},
                                  {"dataUrl", "data:image/png;base64," + base64_encode(picture)}};
    // 20000 bytes encode to 26,668 characters, so the thumbnail is lifted out of the request too.
    snapshot["thumbnail"] = "data:image/png;base64," + base64_encode(picture.substr(0, 20000));
    const ordered_json answer = last_answer(
        {grant_folder(dir.path()),
         command("create_workspace_project",
                 {{"workspacePath", dir.path()}, {"suggestedName", "Big"}, {"snapshot", snapshot}})});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    const json opened = opened_snapshot(dir / "Big.vistaloom");
    const json sent = json::parse(snapshot.dump());
    // Compared whole, shown cut short: a failure's values run to tens of kilobytes.
    EXPECT_TRUE(opened["assets"] == sent["assets"]) << opened["assets"].dump().substr(0, 200);
    EXPECT_TRUE(opened["thumbnail"] == sent["thumbnail"]) << opened["thumbnail"].dump().substr(0, 200);
    // The whole board is compared as well, so a marker left anywhere else in the snapshot also
    // fails the test.
    EXPECT_TRUE(opened == sent);
}

TEST(WorkspaceCreate, ChecksTheBoardThenAccessThenTheFolder) {
    TempDir dir;
    const std::string w = dir.mkdir("w");
    const std::string file = dir.write("w/file.txt", "x");
    ordered_json no_format = board("x");
    no_format.erase("format");
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string workspace;
        ordered_json snapshot;
        std::string error;
    };
    const Case cases[] = {
        {"bad board before access", {}, w, no_format, "缺少 format 字段"},
        {"folder not granted", {}, w, board("x"), kFolderRefusalText},
        {"folder gone",
         {grant_folder(dir.path())},
         dir / "gone",
         board("x"),
         "工作区不可用: No such file or directory"},
        {"not a folder", {grant_folder(dir.path())}, file, board("x"), "工作区路径不是文件夹"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = c.setup;
        lines.push_back(
            command("create_workspace_project", {{"workspacePath", c.workspace}, {"snapshot", c.snapshot}}));
        EXPECT_EQ(last_answer(lines), ordered_json({{"error", c.error}}));
        // The file set is unchanged after every case, so no refusal leaves a partial file behind.
        EXPECT_EQ(names_in(w), std::set<std::string>{"file.txt"});
    }
}

TEST(WorkspaceCreate, GivesUpAfterNumber999) {
    TempDir dir;
    // Board plus Board 2 through Board 998 makes 998 files. The first create takes Board 999, and
    // the second has no number left.
    dir.write("Board.vistaloom");
    for (int n = 2; n <= 998; ++n) {
        dir.write("Board " + std::to_string(n) + ".vistaloom");
    }
    const auto create =
        command("create_workspace_project",
                {{"workspacePath", dir.path()}, {"suggestedName", "Board"}, {"snapshot", board("Board")}});
    const auto answers = run({grant_folder(dir.path()), create, create});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1]["ok"]["name"], "Board 999");
    EXPECT_EQ(answers[2], ordered_json({{"error", "命名冲突过多，请手动指定文件名"}}));
    // 998 existing files plus the one created. The refused create writes nothing.
    EXPECT_EQ(names_in(dir.path()).size(), 999u);
}

// A dangling link in the workspace must not be written through to wherever it points.
TEST(WorkspaceCreate, TreatsADanglingLinkAsATakenName) {
    TempDir dir;
    const std::string w = dir.mkdir("w");
    fs::create_symlink(dir / "outside.vistaloom", dir / "w/Board.vistaloom");
    const ordered_json answer = last_answer(
        {grant_folder(w),
         command("create_workspace_project",
                 {{"workspacePath", w}, {"suggestedName", "Board"}, {"snapshot", board("Board")}})});
    // The link's name counts as taken even though its target does not exist, so the next number is
    // used.
    EXPECT_EQ(answer["ok"]["path"], dir / "w/Board 2.vistaloom");
    EXPECT_FALSE(fs::exists(dir / "outside.vistaloom"));
}

// Calls the command table directly from eight threads at once, to show that two creations never
// pick the same free name.
TEST(WorkspaceCreate, SimultaneousCreationsNeverShareAFile) {
    TempDir dir;
    // The recording services write into an output that discards every record. Only the command's
    // reply matters here.
    RecordWriter out{[](const std::string&) {}};
    FileAccessState access;
    ScriptedDialogs dialogs{out};
    RecordingLauncher launcher{out};
    RecordingEventSink events{out};
    CommandContext context{access, dialogs, launcher, events, ""};
    // The grant goes straight into the access state, because no runner is reading grant lines in
    // this test.
    ASSERT_TRUE(access.grant_folder(dir.path()));
    const CommandEntry* entry = find_command("create_workspace_project");
    ASSERT_NE(entry, nullptr);

    constexpr int kCreators = 8;
    std::vector<std::string> paths(kCreators);
    // Every thread waits at the latch until all eight have arrived, so the creations overlap as
    // much as possible.
    std::latch start(kCreators);
    std::vector<std::thread> creators;
    for (int i = 0; i < kCreators; ++i) {
        creators.emplace_back([&, i] {
            // Each board carries its creator's number, so one written over another shows.
            ordered_json snapshot = board("Board");
            snapshot["creator"] = i;
            const std::string body =
                ordered_json(
                    {{"workspacePath", dir.path()}, {"suggestedName", "Board"}, {"snapshot", snapshot}})
                    .dump();
            start.arrive_and_wait();
            auto reply = run_command(*entry, std::string_view(body), context);
            // The reply is the result itself, with no "ok" wrapper. Each thread writes only its
            // own slot, and the slots are read only after every join. An error is stored as text,
            // so it shows up in the checks below.
            paths[i] = reply ? json::parse(*reply)["path"].get<std::string>() : "error: " + reply.error();
        });
    }
    for (auto& creator : creators) {
        creator.join();
    }
    // Eight distinct paths, each file holding its own creator's number, and exactly eight names in
    // the folder together rule out shared files and leftovers.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), size_t{kCreators});
    for (int i = 0; i < kCreators; ++i) {
        EXPECT_EQ(opened_snapshot(paths[i])["creator"], i) << paths[i];
    }
    EXPECT_EQ(names_in(dir.path()).size(), size_t{kCreators});
}

// --- renaming ----------------------------------------------------------------------------------------

TEST(WorkspaceRename, RenamesWithinTheFolderOrRefusesWithTheReason) {
    struct Case {
        const char* new_name;
        std::string old_spelling; // how the page writes the old path, relative to the folder
        std::string file;         // the board's file afterwards; empty when refused
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {"Trip.vistaloom", "/Board.vistaloom", "Trip.vistaloom", "Trip", ""},
        {"Trip", "/Board.vistaloom", "Trip.vistaloom", "Trip", ""},
        {" \u3000Trip\t", "/Board.vistaloom", "Trip.vistaloom", "Trip", ""},
        {"Trip.VISTALOOM", "/Board.vistaloom", "Trip.VISTALOOM.vistaloom", "Trip.VISTALOOM", ""},
        {"情绪 板", "/Board.vistaloom", "情绪 板.vistaloom", "情绪 板", ""},
        {"Board", "/Board.vistaloom", "Board.vistaloom", "Board", ""},
        {"Board.vistaloom", "/Board.vistaloom/", "Board.vistaloom", "Board", ""},
        {"x/y", "/Board.vistaloom", "", "", "文件名不能包含斜杠"},
        {"x\\y", "/Board.vistaloom", "", "", "文件名不能包含斜杠"},
        {" ", "/Board.vistaloom", "", "", "文件名不能为空"},
        {"", "/Board.vistaloom", "", "", "文件名不能为空"},
        {"Other", "/Board.vistaloom", "", "", "已存在同名文件: Other.vistaloom"},
        {" Other.vistaloom ", "/Board.vistaloom", "", "", "已存在同名文件: Other.vistaloom"},
        {"Folder", "/Board.vistaloom", "", "", "已存在同名文件: Folder.vistaloom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("to \"") + c.new_name + "\" from " + c.old_spelling);
        TempDir dir;
        const std::string w = dir.path();
        dir.write("Board.vistaloom", "board");
        dir.write("Other.vistaloom", "other");
        dir.mkdir("Folder.vistaloom");
        // old_spelling starts with "/" because the temporary folder path has no trailing slash.
        const std::string old_path = w + c.old_spelling;
        const ordered_json answer =
            last_answer({grant_folder(w),
                         command("rename_project_file", {{"oldPath", old_path}, {"newName", c.new_name}})});
        if (!c.error.empty()) {
            EXPECT_EQ(answer, ordered_json({{"error", c.error}}));
            // A refused rename leaves both files with their contents.
            EXPECT_EQ(read_file(dir / "Board.vistaloom"), "board");
            EXPECT_EQ(read_file(dir / "Other.vistaloom"), "other");
            continue;
        }
        // Unchanged names answer the old path as the page sent it.
        const std::string path = c.file == "Board.vistaloom" ? old_path : dir / c.file;
        EXPECT_EQ(answer, ordered_json({{"ok", {{"path", path}, {"name", c.name}, {"snapshot", nullptr}}}}));
        EXPECT_EQ(read_file(dir / c.file), "board");
        EXPECT_EQ(names_in(w), (std::set<std::string>{c.file, "Other.vistaloom", "Folder.vistaloom"}));
    }
}

TEST(WorkspaceRename, NeedsAccessToTheOldFileAndGrantsTheNewOne) {
    TempDir dir;
    const std::string board_file = dir.write("Board.vistaloom", "board");
    const auto rename = [&](const std::string& from, const std::string& to) {
        return command("rename_project_file", {{"oldPath", from}, {"newName", to}});
    };
    const auto answers = run({
        rename(board_file, "Trip"),
        grant_file(board_file),
        rename(board_file, "Trip"),
        // Only the file was handed over, so the new name needs its own grant to be deleted.
        command("delete_project_file", {{"path", dir / "Trip.vistaloom"}}),
        rename(board_file, "Again"),
    });
    ASSERT_EQ(answers.size(), 5u);
    // answers[1] is the grant's own answer. The first rename is refused because nothing was
    // granted yet.
    EXPECT_EQ(answers[0], ordered_json({{"error", kFileRefusalText}}));
    EXPECT_EQ(answers[2]["ok"]["path"], dir / "Trip.vistaloom");
    // The delete succeeds with only the old file granted, so the rename grants the new path.
    EXPECT_EQ(answers[3], ordered_json({{"ok", nullptr}}));
    EXPECT_FALSE(fs::exists(dir / "Trip.vistaloom"));
    // The old path stays granted, but nothing is there any more.
    EXPECT_EQ(answers[4], ordered_json({{"error", "No such file or directory"}}));
}

// --- deleting ----------------------------------------------------------------------------------------

TEST(WorkspaceDelete, DeletesOnlyGrantedBoardFiles) {
    struct Case {
        const char* name;
        bool grant;
        std::string path; // relative to the folder
        ordered_json answer;
        std::set<std::string> left;
    };
    const std::set<std::string> all = {"a.vistaloom", "notes.txt", "x.VISTALOOM"};
    const Case cases[] = {
        {"granted board", true, "a.vistaloom", {{"ok", nullptr}}, {"notes.txt", "x.VISTALOOM"}},
        {"already gone", true, "gone.vistaloom", {{"ok", nullptr}}, all},
        {"not a board, before access", false, "notes.txt", {{"error", "只能删除 .vistaloom 项目文件"}}, all},
        {"extension in capitals", true, "x.VISTALOOM", {{"error", "只能删除 .vistaloom 项目文件"}}, all},
        {"not granted", false, "a.vistaloom", {{"error", kFileRefusalText}}, all},
        {"NUL hides another file",
         true,
         std::string("notes.txt\0.vistaloom", 20),
         {{"error", "命令 delete_project_file 的参数无效: 参数 path 含有空字符"}},
         all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& file : all) {
            dir.write(file, "x");
        }
        std::vector<std::string> lines;
        if (c.grant) {
            lines.push_back(grant_folder(dir.path()));
        }
        // The path is built by plain concatenation, so it names the file exactly as written in the
        // case.
        lines.push_back(command("delete_project_file", {{"path", dir.path().string() + "/" + c.path}}));
        EXPECT_EQ(last_answer(lines), c.answer);
        EXPECT_EQ(names_in(dir.path()), c.left);
    }
}

// --- importing ---------------------------------------------------------------------------------------

TEST(WorkspaceImport, CopiesUnderAFreeNameAndLeavesTheSourceAlone) {
    TempDir dir;
    const std::string w = dir.mkdir("w");
    // The taken name forces numbering. The copies are named after the source file, not the board's
    // name "Trip board".
    dir.write("w/Trip.vistaloom", "already here");
    const ordered_json snapshot = board_with_picture("Trip board");
    const std::string source = dir.write("elsewhere/Trip.vistaloom", container_bytes(snapshot));
    const std::string plain_source = dir.write("elsewhere/Plain.vistaloom", snapshot.dump());
    const std::string source_bytes = read_file(source);
    const auto import = [&](const std::string& from) {
        return command("import_project_to_workspace", {{"workspacePath", w}, {"sourcePath", from}});
    };

    // The same source imported twice gets Trip 2 and then Trip 3. The plain JSON source keeps its
    // own name because nothing in w has it yet.
    const auto answers = run({grant_folder(w), import(source), import(source), import(plain_source)});
    ASSERT_EQ(answers.size(), 4u);
    const json expected = json::parse(snapshot.dump());
    const struct {
        std::string file;
        std::string name;
    } copies[] = {
        {"Trip 2.vistaloom", "Trip 2"}, {"Trip 3.vistaloom", "Trip 3"}, {"Plain.vistaloom", "Plain"}};
    for (size_t i = 0; i < std::size(copies); ++i) {
        SCOPED_TRACE(copies[i].file);
        // answers[0] is the grant's answer, so copy i is answered at i + 1.
        const ordered_json& ok = answers[i + 1]["ok"];
        const std::string path = dir / ("w/" + copies[i].file);
        EXPECT_EQ(ok["path"], path);
        EXPECT_EQ(ok["name"], copies[i].name);
        EXPECT_EQ(json::parse(ok["snapshot"].dump()), expected); // the board as read, pictures inline
        // Every copy is a container holding the picture itself, also when the source was plain JSON.
        EXPECT_TRUE(read_file(path).starts_with("PK\x03\x04"));
        EXPECT_EQ(opened_snapshot(path), expected);
    }
    // The source is byte-for-byte unchanged, and so is the file that already held the name.
    EXPECT_EQ(read_file(source), source_bytes);
    EXPECT_EQ(read_file(dir / "w/Trip.vistaloom"), "already here");
}

TEST(WorkspaceImport, RefusesWithTheFirstProblemAndGrantsOnlyAcceptedSources) {
    TempDir dir;
    const std::string w = dir.mkdir("w");
    const std::string file = dir.write("file.txt", "x");
    const std::string good = dir.write("src/Good.vistaloom", board("Good").dump());
    ordered_json no_format = board("x");
    no_format.erase("format");
    const std::string bad = dir.write("src/Bad.vistaloom", no_format.dump());
    const std::string json_file = dir.write("src/Board.json", board("x").dump());
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string workspace;
        std::string source;
        std::string error;
        bool source_granted;
    };
    const Case cases[] = {
        {"wrong extension", {grant_folder(w)}, w, json_file, "只能打开 .vistaloom 项目文件", false},
        {"missing source",
         {grant_folder(w)},
         w,
         dir / "src/Gone.vistaloom",
         "找不到文件: No such file or directory",
         false},
        {"not a board", {grant_folder(w)}, w, bad, "缺少 format 字段", false},
        {"workspace not granted", {}, w, good, kFolderRefusalText, true},
        {"workspace gone",
         {grant_folder(dir.path())},
         dir / "gone",
         good,
         "工作区不可用: No such file or directory",
         true},
        {"workspace is a file", {grant_folder(dir.path())}, file, good, "工作区路径不是文件夹", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = c.setup;
        lines.push_back(command("import_project_to_workspace",
                                {{"workspacePath", c.workspace}, {"sourcePath", c.source}}));
        // Whether the source was handed over shows in whether it may be revealed now.
        lines.push_back(command("reveal_in_file_manager", {{"path", c.source}}));
        const auto answers = run(lines);
        ASSERT_GE(answers.size(), 2u);
        // Every setup line gets its own answer, so the import's answer sits right after them.
        EXPECT_EQ(answers[c.setup.size()], ordered_json({{"error", c.error}}));
        // Revealing works only on a granted path. An error here therefore means the import did not
        // grant the source.
        EXPECT_EQ(answers.back().contains("error"), !c.source_granted) << answers.back();
        // No case writes anything into the workspace.
        EXPECT_TRUE(names_in(w).empty());
    }
}
