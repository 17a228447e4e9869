// What the page may ask the shell to hand over: only what the user chose, dropped or opened. A page that
// is not ours (or a board file that names paths) must not grant itself folders or files, turn a file
// into a board name, or delete something the user never handed over. Real headless runner, real files.
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using nlohmann::ordered_json;
using vistaloom::testing::invoke_lines;
using vistaloom::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const char* kFileRefusal = "AUTH_REQUIRED: 需要先通过\"打开项目\"或\"设置工作空间\"重新授权这个文件";
const char* kFolderRefusal = "AUTH_REQUIRED: 需要先通过\"设置工作空间\"重新授权这个文件夹";

ordered_json command(const std::string& name, const ordered_json& args = ordered_json::object()) {
    return {{"command", name}, {"args", args}};
}

// The answer lines only (dialog and launch records are kept when `records` is set).
std::vector<ordered_json> run(const std::vector<ordered_json>& input, bool records = false) {
    std::vector<std::string> lines;
    for (const auto& value : input) {
        lines.push_back(value.dump());
    }
    std::vector<ordered_json> out;
    for (const auto& text : invoke_lines(lines)) {
        auto value = ordered_json::parse(text);
        if (records || value.contains("ok") || value.contains("error")) {
            out.push_back(std::move(value));
        }
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test keeps its memory of chosen folders in its own folder.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& folder) : m_saved(std::getenv("XDG_CONFIG_HOME")) {
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ConfigHome() {
        if (m_saved) {
            ::setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

private:
    std::optional<std::string> m_saved;
};

} // namespace

// The chain that deleted ~/.ssh/authorized_keys: the page granted itself the file, renamed it to a board
// name and deleted it. Each step on its own is refused now, and so is every other way the page had to
// grant itself a path.
TEST(SelfGrants, ThePageCannotGrantItselfPaths) {
    TempDir dir;
    const ConfigHome config(dir / "config");
    const std::string keys = dir.write("home/.ssh/authorized_keys", "ssh-ed25519 AAAA me@host\n");
    const std::string picture = dir.write("home/private.png", "\x89PNG\r\n\x1a\n");
    const std::string board = dir.write("home/.ssh/keys.vistaloom", "not mine to delete");

    const auto answers = run({
        command("restore_workspace_folder", {{"path", "/"}}),
        command("list_workspace_projects", {{"path", "/"}}),
        command("register_asset_path", {{"path", keys}}),
        command("rename_project_file", {{"oldPath", keys}, {"newName", "authorized_keys"}}),
        command("delete_project_file", {{"path", keys + ".vistaloom"}}),
        command("register_asset_path", {{"path", board}}),
        command("delete_project_file", {{"path", board}}),
        command("describe_import_paths", {{"paths", {picture}}}),
        command("read_file_data_url", {{"path", picture}}),
        command("open_asset_path", {{"path", keys}}),
        command("copy_asset_file", {{"path", keys}}),
        command("read_file_data_url", {{"path", picture}}),
    });
    ASSERT_EQ(answers.size(), 12u);
    struct Step {
        const char* name;
        ordered_json answer;
    };
    const Step steps[] = {
        {"restore the whole disk", {{"error", kFolderRefusal}}},
        {"list it", {{"error", kFolderRefusal}}},
        {"register a key file", {{"error", kFileRefusal}}},
        {"rename it to a board name", {{"error", "只能重命名 .vistaloom 项目文件"}}},
        {"delete it under that name", {{"error", kFileRefusal}}},
        {"register a board file", {{"error", kFileRefusal}}},
        {"delete it", {{"error", kFileRefusal}}},
        {"describe a file never dropped", {{"ok", ordered_json::array()}}},
        {"then read it", {{"error", kFileRefusal}}},
        {"open a file no card names", {{"error", kFileRefusal}}},
        {"copy it", {{"error", kFileRefusal}}},
        {"read after all that", {{"error", kFileRefusal}}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_EQ(answers[i], steps[i].answer);
    }
    EXPECT_EQ(read_file(keys), "ssh-ed25519 AAAA me@host\n");
    EXPECT_EQ(read_file(board), "not mine to delete");
    EXPECT_FALSE(fs::exists(keys + ".vistaloom"));
}

// Even with a real grant, the board commands act on board files only: not on another file the user
// handed over, not through a link named like a board.
TEST(SelfGrants, BoardCommandsActOnRegularBoardFilesOnly) {
    TempDir dir;
    const ConfigHome config(dir / "config");
    const std::string keys = dir.write("home/.ssh/authorized_keys", "keys");
    const std::string board = dir.write("w/Board.vistaloom", "board");
    fs::create_symlink(keys, dir / "w/keys.vistaloom");
    fs::create_symlink(board, dir / "w/link.vistaloom");

    const auto answers = run({
        {{"grant_file", keys}},
        {{"grant_folder", dir / "w"}},
        command("rename_project_file", {{"oldPath", keys}, {"newName", "keys"}}),
        command("rename_project_file", {{"oldPath", dir / "w/link.vistaloom"}, {"newName", "Trip"}}),
        command("delete_project_file", {{"path", dir / "w/keys.vistaloom"}}),
        command("delete_project_file", {{"path", dir / "w/link.vistaloom"}}),
        command("rename_project_file", {{"oldPath", board}, {"newName", "Trip"}}),
    });
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[2], ordered_json({{"error", "只能重命名 .vistaloom 项目文件"}}));
    EXPECT_EQ(answers[3],
              ordered_json({{"error", "只能重命名普通的 .vistaloom 文件，不能重命名链接或文件夹"}}));
    EXPECT_EQ(answers[4], ordered_json({{"error", "只能删除普通的 .vistaloom 文件，不能删除链接或文件夹"}}));
    EXPECT_EQ(answers[5], ordered_json({{"error", "只能删除普通的 .vistaloom 文件，不能删除链接或文件夹"}}));
    EXPECT_EQ(answers[6],
              ordered_json(
                  {{"ok", {{"path", dir / "w/Trip.vistaloom"}, {"name", "Trip"}, {"snapshot", nullptr}}}}));
    EXPECT_EQ(read_file(keys), "keys");
    EXPECT_TRUE(fs::is_symlink(dir / "w/keys.vistaloom"));
    EXPECT_TRUE(fs::is_symlink(dir / "w/link.vistaloom"));
    EXPECT_FALSE(fs::exists(dir / "w/Trip.vistaloom") && fs::is_symlink(dir / "w/Trip.vistaloom"));
}

// The files the user handed over stay usable: a dropped file, and the files an opened board's cards
// name (also after the board is imported into the workspace).
TEST(SelfGrants, DroppedFilesAndAnOpenedBoardsCardsStayUsable) {
    TempDir dir;
    const ConfigHome config(dir / "config");
    const std::string dropped = dir.write("in/dropped.pdf", "%PDF");
    const std::string notes = dir.write("in/notes.txt", "notes");
    const std::string other = dir.write("in/other.txt", "other");
    const ordered_json snapshot = {
        {"format", "com.vistaloom.board"},
        {"name", "板"},
        {"nodes", ordered_json::array()},
        {"assets",
         {{"card", {{"id", "card"}, {"kind", "document"}, {"name", "notes.txt"}, {"sourcePath", notes}}}}},
    };
    const std::string board = dir.write("b/Cards.vistaloom", snapshot.dump());
    ordered_json second_snapshot = snapshot;
    const std::string second_notes = dir.write("in/second.txt", "second");
    second_snapshot["assets"]["card"]["sourcePath"] = second_notes;
    const std::string second_board = dir.write("b/Second.vistaloom", second_snapshot.dump());

    const auto answers = run(
        {
            {{"grant_file", dropped}}, // what a drop on the window does
            command("register_asset_path", {{"path", dropped}}),
            command("open_asset_path", {{"path", notes}}),
            command("open_project_at_path", {{"path", board}, {"byReference", true}}),
            command("register_asset_path", {{"path", notes}}),
            command("open_asset_path", {{"path", notes}}),
            command("register_asset_path", {{"path", other}}),
            command("open_project_at_path", {{"path", second_board}}),
            command("register_asset_path", {{"path", second_notes}}),
        },
        true);
    std::vector<ordered_json> launches;
    std::vector<ordered_json> replies;
    for (const auto& line : answers) {
        (line.contains("launch") ? launches : replies).push_back(line);
    }
    ASSERT_EQ(replies.size(), 9u);
    EXPECT_EQ(replies[1], ordered_json({{"ok", nullptr}}));
    EXPECT_EQ(replies[2], ordered_json({{"error", kFileRefusal}}));
    EXPECT_TRUE(replies[3].contains("ok")) << replies[3].dump();
    EXPECT_EQ(replies[4], ordered_json({{"ok", nullptr}}));
    EXPECT_EQ(replies[5], ordered_json({{"ok", nullptr}}));
    EXPECT_EQ(replies[6], ordered_json({{"error", kFileRefusal}}));
    EXPECT_TRUE(replies[7].contains("ok")) << replies[7].dump();
    EXPECT_EQ(replies[8], ordered_json({{"ok", nullptr}}));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0]["launch"]["path"], notes);
}

// A folder chosen in the folder dialog comes back at the next start, from the shell's own memory (a
// private file written whole); a folder the page merely names does not, nor does a memory someone
// planted as a link.
TEST(SelfGrants, ChosenWorkspaceFoldersAreRememberedAcrossRuns) {
    TempDir dir;
    const ConfigHome config(dir / "config");
    const std::string chosen = dir.mkdir("boards");
    const std::string named = dir.mkdir("named by a board");
    dir.write("boards/a.vistaloom", "x");
    const auto restore = [](const std::string& path) {
        return command("restore_workspace_folder", {{"path", path}});
    };

    const auto first = run(
        {
            restore(chosen),
            {{"dialog_answers", {chosen}}},
            command("select_workspace_folder", {{"path", named}}),
        },
        true);
    ASSERT_EQ(first.size(), 4u); // the dialog answers are acknowledged too
    EXPECT_EQ(first[0], ordered_json({{"error", kFolderRefusal}}));
    // The folder the page proposed is only offered in the dialog.
    EXPECT_EQ(first[2]["dialog"]["kind"], "folder");
    EXPECT_EQ(first[2]["dialog"].value("folder", ""), named);
    EXPECT_EQ(first[3], ordered_json({{"ok", chosen}}));

    const std::string memory = dir / "config/vistaloom/chosen-folders";
    struct stat info {};
    ASSERT_EQ(::lstat(memory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(memory), chosen + std::string(1, '\0'));
    for (const auto& entry : fs::directory_iterator(dir / "config/vistaloom")) {
        EXPECT_EQ(entry.path().filename(), "chosen-folders"); // no temporary file left behind
    }

    const auto second = run({
        restore(named),
        restore(chosen + "//"),
        command("list_workspace_projects", {{"path", chosen}}),
        restore(dir / "nothing here"),
    });
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0], ordered_json({{"error", kFolderRefusal}}));
    EXPECT_EQ(second[1], ordered_json({{"ok", true}}));
    ASSERT_TRUE(second[2].contains("ok")) << second[2];
    EXPECT_EQ(second[2]["ok"].size(), 1u);
    EXPECT_EQ(second[3], ordered_json({{"ok", false}}));

    // A memory replaced by a link (to a file naming another folder) is not read.
    const std::string planted = dir.write("planted", named + std::string(1, '\0'));
    fs::remove(memory);
    fs::create_symlink(planted, memory);
    const auto third = run({restore(named)});
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0], ordered_json({{"error", kFolderRefusal}}));
}
