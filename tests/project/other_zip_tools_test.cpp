// Boards packed by other ZIP tools, made by those tools here and driven through the real headless
// runner the way the page drives it: listed in the workspace, opened, saved right after opening (the
// pictures are already in the file, so they travel without content), opened again, and imported into
// another workspace.
#include "project/base64.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

using nlohmann::ordered_json;
using vistaloom::testing::invoke_lines;
using vistaloom::testing::run_process;
using vistaloom::testing::TempDir;

namespace {

ordered_json command(const std::string& name, const ordered_json& args) {
    return {{"command", name}, {"args", args}};
}

std::vector<ordered_json> run(const std::vector<ordered_json>& input) {
    std::vector<std::string> lines;
    for (const auto& value : input) {
        lines.push_back(value.dump());
    }
    std::vector<ordered_json> out;
    for (const auto& text : invoke_lines(lines)) {
        out.push_back(ordered_json::parse(text));
    }
    return out;
}

std::string data_url(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + vistaloom::base64_encode(bytes);
}

// Bytes that do not compress, behind a picture's signature, so deflating writers store them deflated
// but no smaller.
std::string picture(std::string_view signature, size_t size, unsigned seed) {
    std::string bytes(signature);
    std::mt19937 random(seed);
    while (bytes.size() < size) {
        bytes.push_back(static_cast<char>(random()));
    }
    return bytes;
}

// Packs src/ (project.json, then everything under assets/) as each tool does. The streaming ones set
// the data-descriptor flag yet write sizes into the local headers.
const char* const kPack = R"(
cd src
case "$TOOL" in
bsdtar) bsdtar --format zip -cf "$OUT" project.json assets ;;
zip-pipe) zip -qr - project.json assets | cat > "$OUT" ;;
python) python3 ../pack.py "$OUT" ;;
python-pipe) python3 ../pack.py - | cat > "$OUT" ;;
esac
)";

// Python writes to a pipe with data descriptors, since it cannot go back to the local headers.
const char* const kPythonPack = R"(import os, sys, zipfile
target = sys.stdout.buffer if sys.argv[1] == "-" else sys.argv[1]
with zipfile.ZipFile(target, "w") as z:
    z.write("project.json", "project.json", zipfile.ZIP_DEFLATED)
    for folder, _, files in sorted(os.walk("assets")):
        for name in sorted(files):
            z.write(os.path.join(folder, name), os.path.join(folder, name), zipfile.ZIP_STORED)
)";

// Entry names and whether every checksum holds, as Python's zipfile reads the file.
ordered_json python_entries(const std::string& path) {
    return ordered_json::parse(
        run_process({"/usr/bin/env", "python3", "-c",
                     "import json, sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "print(json.dumps({'bad': z.testzip(), 'names': z.namelist()}))\n",
                     path},
                    ""));
}

} // namespace

TEST(OtherZipTools, BoardsOpenSaveRightAfterOpeningAndReopenWithEveryPicture) {
    TempDir dir;
    const std::string photo = picture("\xFF\xD8\xFF\xE0", 40'000, 1);
    const std::string logo = picture("\x89PNG\r\n\x1a\n", 9'000, 2);
    const std::string thumbnail = data_url("image/png", picture("\x89PNG\r\n\x1a\n", 300, 3));
    // The photo's record names an entry the way a camera folder would; the logo's the way this
    // program does.
    const ordered_json board = {
        {"format", "com.vistaloom.board"},
        {"name", "旅行参考"},
        {"thumbnail", thumbnail},
        {"nodes",
         {{{"id", "n1"}, {"type", "image"}, {"assetId", "photo"}},
          {{"id", "n2"}, {"type", "image"}, {"assetId", "logo"}}}},
        {"assets",
         {{"photo", {{"id", "photo"}, {"file", "assets/photos/IMG_0001.JPG"}, {"mimeType", "image/jpeg"}}},
          {"logo", {{"id", "logo"}, {"file", "assets/logo.png"}, {"mimeType", "image/png"}}}}}};
    dir.write("src/project.json", board.dump(2));
    dir.write("src/assets/photos/IMG_0001.JPG", photo);
    dir.write("src/assets/logo.png", logo);
    dir.write("pack.py", kPythonPack);

    const std::string workspace = dir.mkdir("workspace");
    const std::string imports = dir.mkdir("imports");
    const std::vector<std::string> tools = {"bsdtar", "zip-pipe", "python", "python-pipe"};
    std::vector<std::string> boards;
    for (const std::string& tool : tools) {
        boards.push_back(workspace + "/" + tool + ".vistaloom");
        run_process({"/usr/bin/env", "TOOL=" + tool, "OUT=" + boards.back(), "/bin/sh", "-c",
                     "cd '" + dir.path().string() + "' && " + kPack},
                    "");
    }
    const auto expect_pictures = [&](ordered_json answer) {
        ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
        auto& assets = answer["ok"]["snapshot"]["assets"];
        EXPECT_EQ(assets["photo"]["dataUrl"], data_url("image/jpeg", photo));
        EXPECT_EQ(assets["logo"]["dataUrl"], data_url("image/png", logo));
        EXPECT_FALSE(assets["photo"].contains("file"));
    };

    // Listed with the name and thumbnail their snapshots give.
    auto listing =
        run({{{"grant_folder", workspace}}, command("list_workspace_projects", {{"path", workspace}})});
    ASSERT_EQ(listing.size(), 2u);
    ASSERT_EQ(listing[1]["ok"].size(), boards.size()) << listing[1];
    for (auto& entry : listing[1]["ok"]) {
        EXPECT_EQ(entry["name"], "旅行参考");
        EXPECT_EQ(entry["thumbnail"], thumbnail);
    }

    const auto open_save_reopen = [&](const std::string& tool, const std::string& path) {
        // Opened by path and through the open dialog, and imported into another workspace, as it is.
        auto opened =
            run({{{"grant_folder", workspace}},
                 {{"grant_folder", imports}},
                 command("open_project_at_path", {{"path", path}}),
                 command("import_project_to_workspace", {{"sourcePath", path}, {"workspacePath", imports}}),
                 {{"dialog_answers", {path}}},
                 command("open_project_file", ordered_json::object())});
        ASSERT_EQ(opened.size(), 7u);
        expect_pictures(opened[2]);
        expect_pictures(opened[3]);
        expect_pictures(opened[6]);
        if (!opened[2].contains("ok") || !opened[3].contains("ok")) {
            return;
        }

        // The page's save right after opening: every asset is already in the file and goes without
        // its content. Then the board, and the imported copy, open again.
        ordered_json snapshot = opened[2]["ok"]["snapshot"];
        for (auto& [id, record] : snapshot["assets"].items()) {
            record.erase("dataUrl");
        }
        auto saved = run({{{"grant_folder", workspace}},
                          {{"grant_folder", imports}},
                          command("save_project_to_path", {{"path", path}, {"snapshot", snapshot}}),
                          command("open_project_at_path", {{"path", path}}),
                          command("open_project_at_path", {{"path", opened[3]["ok"]["path"]}})});
        ASSERT_EQ(saved.size(), 5u);
        EXPECT_EQ(saved[2], ordered_json({{"ok", {{"path", path}, {"name", tool}, {"snapshot", nullptr}}}}));
        expect_pictures(saved[3]);
        expect_pictures(saved[4]);
        // Written in this program's own layout, whatever the names were before.
        ordered_json entries = python_entries(path);
        EXPECT_TRUE(entries["bad"].is_null());
        EXPECT_EQ(entries["names"], ordered_json({"manifest.json", "project.json", "assets/",
                                                  "assets/logo.png", "assets/photo.jpg"}));
    };
    for (size_t i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(tools[i]);
        open_save_reopen(tools[i], boards[i]);
    }
}
