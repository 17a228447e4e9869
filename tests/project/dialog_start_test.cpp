// Where the dialogs of every command start, through the real headless runner: the board's folder,
// else the workspace, else the user's pictures folder (XDG), else home.
#include "tests/media/media_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using nlohmann::ordered_json;
using namespace vistaloom::testing;

namespace {

// An artboard in the shape export_artboards reads: a name and the given text wrapped as an
// image/png data URL under pngBase64.
ordered_json png_artboard(const std::string& name) {
    return {{"name", name}, {"pngBase64", data_url("image/png", "png")}};
}

// One page for export_pdf: a JPEG data URL plus the page size and the pixel size fields.
ordered_json pdf_page() {
    return {{"jpegBase64", data_url("image/jpeg", "jpeg")},
            {"width", 10},
            {"height", 10},
            {"pixelWidth", 1},
            {"pixelHeight", 1}};
}

// The smallest board save_project_file is given here: the format tag and an empty node list.
const ordered_json kSnapshot = {{"format", "com.vistaloom.board"}, {"nodes", ordered_json::array()}};

/// A home of its own whose desktop names "图片" as the pictures folder, like a Chinese desktop does.
struct Home {
    // Members are initialized in declaration order, so dir exists before the mkdir calls below use
    // it.
    TempDir dir;
    std::string home = dir.mkdir("home");
    // Only a path: each case creates or removes this folder itself, so it is not made here.
    std::string pictures = home + "/图片";
    std::string config = dir.mkdir("config");
    // The whole environment the runner sees; HOME, config and runtime all lie under the same
    // temporary tree.
    std::vector<std::string> vars = {"HOME=" + home, "XDG_CONFIG_HOME=" + config,
                                     "XDG_RUNTIME_DIR=" + dir.mkdir("runtime")};
    // user-dirs.dirs names the pictures folder through $HOME, so reaching home.pictures needs
    // $HOME expanded from vars.
    Home() { std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/图片\"\n"; }
};

/// The start folder each dialog command logs, cancelled at once, with `start_folders` as the page
/// would send them (absent when null).
std::vector<std::string> start_folders_logged(const Home& home, const ordered_json& start_folders) {
    // The file copy_asset_file reads; it lies in the temporary tree, outside any folder the cases
    // pass.
    const std::string source = home.dir.write("a.txt", "a");
    const std::vector<ordered_json> commands = {
        command("open_project_file"),
        command("save_project_file", {{"snapshot", kSnapshot}}),
        command("select_workspace_folder"),
        command("export_artboards", {{"artboards", {png_artboard("a")}}, {"suggestedName", "x"}}),
        command("export_artboards",
                {{"artboards", {png_artboard("a"), png_artboard("b")}}, {"suggestedName", "x"}}),
        command("export_pdf", {{"artboards", {pdf_page()}}, {"suggestedName", "x"}}),
        command("copy_asset_file", {{"path", source}}),
        command("save_asset_file", {{"name", "a.txt"}, {"dataUrl", data_url("text/plain", "a")}}),
    };
    // The grant comes first so that copy_asset_file, later in the same run, may read source.
    std::vector<ordered_json> input = {{{"grant_file", source}}};
    // Each line is copied so adding startFolders leaves commands unchanged; a null start_folders
    // adds no key, while an empty array is still sent.
    for (ordered_json line : commands) {
        if (!start_folders.is_null()) {
            line["args"]["startFolders"] = start_folders;
        }
        input.push_back(line);
    }
    std::vector<std::string> logged;
    // Each output line either logs a dialog, whose start folder is collected, or answers a
    // command; any answer without "ok" fails.
    for (const ordered_json& line : run(input, home.vars)) {
        if (line.contains("dialog")) {
            logged.push_back(line["dialog"]["start_folder"].get<std::string>());
        } else {
            EXPECT_TRUE(line.contains("ok")) << line.dump();
        }
    }
    // Eight commands, so eight dialogs; both export_artboards calls count, the one-artboard and
    // the two-artboard form.
    EXPECT_EQ(logged.size(), commands.size()) << "every command shows one dialog";
    return logged;
}

} // namespace

TEST(DialogStartFolder, EveryDialogStartsWhereTheUserWorks) {
    Home home;
    // board_folder and workspace exist; a_file is a plain file, so it checks that only folders
    // qualify.
    const std::string board_folder = home.dir.mkdir("boards/trip");
    const std::string workspace = home.dir.mkdir("workspace");
    const std::string a_file = home.dir.write("boards/file.txt", "not a folder");
    struct Case {
        const char* name;
        ordered_json start_folders;
        bool make_pictures;
        std::string expected;
    };
    // Candidates are tried in order: with {a_file, ".", ""} none qualifies and the page sends no
    // workspace, so pictures is chosen.
    const Case cases[] = {
        {"the board's folder first", {board_folder, workspace}, true, board_folder},
        {"a board folder that is gone gives way to the workspace",
         {home.dir / "gone", workspace},
         true,
         workspace},
        {"a file, a relative path and an empty text are no folders", {a_file, ".", ""}, true, home.pictures},
        {"nothing from the page: the pictures folder", nullptr, true, home.pictures},
        {"no pictures folder on disk: home", ordered_json::array(), false, home.home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before every case and recreated only when make_pictures holds, so no case
        // depends on the one before.
        std::filesystem::remove_all(home.pictures);
        if (c.make_pictures) {
            std::filesystem::create_directory(home.pictures);
        }
        // Every one of the eight logged folders must equal the expected one.
        for (const std::string& logged : start_folders_logged(home, c.start_folders)) {
            EXPECT_EQ(logged, c.expected);
        }
    }
}

TEST(DialogStartFolder, StartFoldersMustBeTexts) {
    Home home;
    const auto out = run({command("open_project_file", {{"startFolders", {1}}}),
                          command("select_workspace_folder", {{"startFolders", "/tmp"}})},
                         home.vars);
    // Two lines for two commands means no dialog was logged: a number inside the array and a bare
    // text instead of an array are both refused before any dialog opens.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].contains("error")) << out[0].dump();
    EXPECT_TRUE(out[1].contains("error")) << out[1].dump();
}
