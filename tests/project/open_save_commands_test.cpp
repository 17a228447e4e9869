// Opening and saving boards through the real headless runner, with scripted dialogs and real files.
#include "project/base64.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using nlohmann::ordered_json;
using vistaloom::testing::invoke_lines;
using vistaloom::testing::TempDir;

namespace {

// The exact error a command gives for a file that was never granted.
const char* kAuthFile = "AUTH_REQUIRED: 需要先通过\"打开项目\"或\"设置工作空间\"重新授权这个文件";

// Compact dump, so each request stays on a single input line.
std::string line(const ordered_json& value) {
    return value.dump();
}
ordered_json command(const std::string& name, const ordered_json& args = ordered_json::object()) {
    return {{"command", name}, {"args", args}};
}
ordered_json board(const ordered_json& assets = ordered_json::object()) {
    return {{"format", "com.vistaloom.board"},
            {"name", "板"},
            {"nodes", ordered_json::array()},
            {"assets", assets}};
}
// Builds the data URL by hand, so it can be compared with the exact string the runner answers on
// opening.
std::string png_url(const std::string& bytes) {
    return "data:image/png;base64," + vistaloom::base64_encode(bytes);
}

// Each value becomes one input line and each output line is parsed. Setup lines such as
// dialog_answers and grant_folder get an answer line too. A dialog command answers with the dialog
// line before its result, and a launch comes before its result, so indexes into the output count
// those lines as well.
std::vector<ordered_json> run(const std::vector<ordered_json>& input) {
    std::vector<std::string> lines;
    for (const auto& value : input) {
        lines.push_back(line(value));
    }
    std::vector<ordered_json> out;
    for (const auto& text : invoke_lines(lines)) {
        out.push_back(ordered_json::parse(text));
    }
    return out;
}

} // namespace

TEST(OpenSaveCommands, SaveThroughTheDialogThenOpenByPath) {
    TempDir dir;
    // The chosen name ends in .json, but the board is written as x.vistaloom and nothing is
    // created under the chosen name.
    const std::string chosen = dir / "x.json";
    const auto out = run({
        {{"dialog_answers", {chosen}}},
        command("save_project_file", {{"snapshot", board({{"a", {{"dataUrl", png_url("pixels")}}}})},
                                      {"suggestedName", "我的板"},
                                      {"startFolders", {dir.path().string()}}}),
        command("open_project_at_path", {{"path", dir / "x.vistaloom"}}),
    });
    ASSERT_EQ(out.size(), 4u);
    // ".vistaloom" is appended to suggestedName, and the start folder comes from startFolders.
    EXPECT_EQ(out[1]["dialog"],
              ordered_json({{"kind", "save"},
                            {"title", "保存 VistaLoom 项目"},
                            {"filters", {{{"name", "VistaLoom Project"}, {"extensions", {"vistaloom"}}}}},
                            {"proposed_name", "我的板.vistaloom"},
                            {"start_folder", dir.path().string()}}));
    // The save answers with a null snapshot, and the name is the file stem.
    EXPECT_EQ(out[2],
              ordered_json({{"ok", {{"path", dir / "x.vistaloom"}, {"name", "x"}, {"snapshot", nullptr}}}}));
    const auto& opened = out[3]["ok"];
    EXPECT_EQ(opened["path"], dir / "x.vistaloom");
    // On opening, the asset gains the mime type taken from its data URL.
    EXPECT_EQ(opened["snapshot"]["assets"]["a"],
              ordered_json({{"dataUrl", png_url("pixels")}, {"mimeType", "image/png"}}));
    EXPECT_FALSE(std::filesystem::exists(chosen));
}

TEST(OpenSaveCommands, DialogsCancelledOrRefusedAnswerWithoutWriting) {
    TempDir dir;
    // Each null answer cancels the next dialog in turn.
    const auto out = run({
        {{"dialog_answers", {nullptr, nullptr, nullptr}}},
        command("open_project_file"),
        command("save_project_file", {{"snapshot", board()}}),
        command("select_workspace_folder", {{"startFolders", {dir / "gone", dir.path().string()}}}),
        command("save_project_file", {{"snapshot", {{"nodes", ordered_json::array()}}}}),
    });
    // dialog, answer for each of the three; the invalid snapshot shows no dialog at all.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[1]["dialog"]["title"], "打开 VistaLoom 项目");
    EXPECT_EQ(out[2], ordered_json({{"ok", nullptr}}));
    // Without suggestedName the proposal is "Untitled.vistaloom".
    EXPECT_EQ(out[3]["dialog"]["proposed_name"], "Untitled.vistaloom");
    EXPECT_EQ(out[4], ordered_json({{"ok", nullptr}}));
    // The first start folder does not exist, so the dialog starts in the second one.
    EXPECT_EQ(out[5]["dialog"], ordered_json({{"kind", "folder"},
                                              {"title", "选择 VistaLoom 工作空间"},
                                              {"filters", ordered_json::array()},
                                              {"proposed_name", nullptr},
                                              {"start_folder", dir.path().string()}}));
    EXPECT_EQ(out[6], ordered_json({{"ok", nullptr}}));
    // The snapshot without a format is refused before any dialog appears.
    EXPECT_EQ(out[7], ordered_json({{"error", "缺少 format 字段"}}));
}

TEST(OpenSaveCommands, SaveToPathNeedsAccessAndKeepsEarlierContent) {
    TempDir dir;
    const std::string folder = dir.mkdir("work");
    // The first save comes before grant_folder and is refused.
    const auto out = run({
        command("save_project_to_path", {{"path", folder + "/Board"}, {"snapshot", board()}}),
        {{"grant_folder", folder}},
        command("save_project_to_path",
                {{"path", folder + "/Board"}, {"snapshot", board({{"a", {{"dataUrl", png_url("first")}}}})}}),
        // The page sends content it has already saved without its data URL.
        command("save_project_to_path", {{"path", folder + "/Board.vistaloom"},
                                         {"snapshot", board({{"a", {{"mimeType", "image/png"}}},
                                                             {"b", {{"dataUrl", png_url("second")}}}})}}),
        command("open_project_at_path", {{"path", folder + "/Board.vistaloom"}}),
    });
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], ordered_json({{"error", kAuthFile}}));
    // "Board" gets ".vistaloom" appended, and the name is the stem.
    EXPECT_EQ(out[2]["ok"]["path"], folder + "/Board.vistaloom");
    EXPECT_EQ(out[2]["ok"]["name"], "Board");
    const auto& assets = out[4]["ok"]["snapshot"]["assets"];
    // The second save sent only a's mime type, yet a's content from the first save is still in the
    // board.
    EXPECT_EQ(assets["a"]["dataUrl"], png_url("first"));
    EXPECT_EQ(assets["b"]["dataUrl"], png_url("second"));
    // No ".part" file is left beside the board after the saves.
    EXPECT_FALSE(std::filesystem::exists(folder + "/Board.vistaloom.part"));
}

TEST(OpenSaveCommands, DamagedContentOfTheReplacedFileIsNotTakenOver) {
    TempDir dir;
    const std::string folder = dir.mkdir("work");
    const std::string path = folder + "/Board.vistaloom";
    const auto first = run({
        {{"grant_folder", folder}},
        command("save_project_to_path", {{"path", path},
                                         {"snapshot", board({{"a", {{"dataUrl", png_url("picture-a")}}},
                                                             {"b", {{"dataUrl", png_url("picture-b")}}}})}}),
    });
    ASSERT_TRUE(first[1].contains("ok")) << first[1];
    // One bit of a's stored bytes flips on disk; its recorded checksum no longer holds.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("picture-a");
    ASSERT_NE(at, std::string::npos);
    // Flips the lowest bit of the first byte of "picture-a" in the ZIP.
    bytes[at] ^= 1;
    // Rewrites the whole file with the damaged bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    // grant_folder is sent again in this second run before the save.
    const auto out = run({
        {{"grant_folder", folder}},
        command("save_project_to_path", {{"path", path},
                                         {"snapshot", board({{"a", {{"mimeType", "image/png"}}},
                                                             {"b", {{"mimeType", "image/png"}}},
                                                             {"c", {{"dataUrl", png_url("picture-c")}}}})}}),
        command("open_project_at_path", {{"path", path}}),
    });
    ASSERT_TRUE(out[1].contains("ok")) << out[1];
    ASSERT_TRUE(out[2].contains("ok")) << out[2];
    const auto& assets = out[2]["ok"]["snapshot"]["assets"];
    // a's damaged content is not carried into the new file, so its record stays as sent, while b's
    // intact content is carried over.
    EXPECT_EQ(assets["a"], ordered_json({{"mimeType", "image/png"}}));
    EXPECT_EQ(assets["b"]["dataUrl"], png_url("picture-b"));
    EXPECT_EQ(assets["c"]["dataUrl"], png_url("picture-c"));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(OpenSaveCommands, OpeningGrantsOnlyWhatWasAccepted) {
    TempDir dir;
    const std::string json_path = dir.write("a.json", R"({"format":"com.vistaloom.board"})");
    const std::string big = dir / "big.vistaloom";
    {
        std::ofstream file(big, std::ios::binary);
        // Seeking to 500 MiB + 1 and writing one byte gives a file of 524288002 bytes, just over
        // the limit, without writing the bytes in between.
        file.seekp((500 << 20) + 1);
        file.put('\0');
    }
    const auto out = run({
        command("open_project_at_path", {{"path", json_path}}),
        command("open_project_at_path", {{"path", dir / "missing.vistaloom"}}),
        command("reveal_in_file_manager", {{"path", json_path}}),
        {{"dialog_answers", {big}}},
        command("open_project_file"),
        command("reveal_in_file_manager", {{"path", big}}),
    });
    EXPECT_EQ(out[0], ordered_json({{"error", "只能打开 .vistaloom 项目文件"}}));
    EXPECT_EQ(out[1], ordered_json({{"error", "找不到文件: No such file or directory"}}));
    // The .json open was refused, so it granted nothing and revealing that file is refused as
    // well.
    EXPECT_EQ(out[2], ordered_json({{"error", kAuthFile}}));
    // This is the dialog's result: out[3] answers dialog_answers and out[4] is the dialog line.
    EXPECT_EQ(out[5], ordered_json({{"error", "项目文件超过 500 MB 上限"}}));
    // The dialog's choice is granted before it is read, so revealing it is allowed.
    EXPECT_EQ(out[6]["launch"]["action"], "reveal");
}

TEST(OpenSaveCommands, RestoreWorkspaceFolderGrantsOnlyExistingChosenFolders) {
    TempDir dir;
    const std::string folder = dir.mkdir("ws");
    const std::string file = dir.write("ws/b.vistaloom", "x");
    const auto out = run({
        command("restore_workspace_folder", {{"path", "   "}}),
        command("restore_workspace_folder", {{"path", file}}),
        command("restore_workspace_folder", {{"path", dir / "nothing"}}),
        command("restore_workspace_folder", {{"path", folder}}),
        command("reveal_in_file_manager", {{"path", file}}),
        {{"dialog_answers", {folder}}},
        command("select_workspace_folder"),
        command("restore_workspace_folder", {{"path", folder}}),
        command("reveal_in_file_manager", {{"path", file}}),
    });
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[0], ordered_json({{"ok", false}}));
    EXPECT_EQ(out[1], ordered_json({{"ok", false}}));
    EXPECT_EQ(out[2], ordered_json({{"ok", false}}));
    // An existing folder the user never chose is refused as one that needs choosing again.
    EXPECT_EQ(out[3],
              ordered_json({{"error", "AUTH_REQUIRED: 需要先通过\"设置工作空间\"重新授权这个文件夹"}}));
    // The folder was refused, so a file inside it cannot be revealed.
    EXPECT_EQ(out[4], ordered_json({{"error", kAuthFile}}));
    // The dialog's answer is the chosen folder. After that, restoring the folder succeeds and
    // revealing the file inside it launches.
    EXPECT_EQ(out[7], ordered_json({{"ok", folder}}));
    EXPECT_EQ(out[8], ordered_json({{"ok", true}}));
    EXPECT_EQ(out[9]["launch"]["path"], file);
}

// JavaScript holds every number as a double and writes the extremes as bare digits beyond the 64-bit
// integer range (2^64 as 18446744073709552000), as denormals or with an exponent. A save takes each, in
// a node field and in a list, and writes it so that Python's json reads back the double JavaScript
// holds; opening answers that double again, also from a board another program wrote with bare digits.
TEST(OpenSaveCommands, NumbersAsJavaScriptWritesThemSurviveSavingAndOpening) {
    // clang-format off
    const std::vector<std::string> sent = {
        "1e+21", "-1e+21", "18446744073709552000", "-18446744073709552000", "0", "-0", "5e-324",
        "1.7976931348623157e+308", "-9223372036854775809", "-9223372036854776000",
    };
    // clang-format on
    TempDir dir;
    const std::string path = dir / "numbers.vistaloom";
    std::string nodes;
    std::string list;
    // Each sent text becomes one node's x and one list entry. With i = 0 the node is
    // {"id":"n0","type":"rect","x":1e+21}.
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::string comma = i > 0 ? "," : "";
        nodes += comma + R"({"id":"n)" + std::to_string(i) + R"(","type":"rect","x":)" + sent[i] + "}";
        list += comma + sent[i];
    }
    // Written out by hand: a JSON library would turn the digits into its own text of the number first.
    const std::string snapshot =
        R"({"format":"com.vistaloom.board","nodes":[)" + nodes + R"(],"extremes":[)" + list + "]}";
    const std::string other_program = dir.write("other.vistaloom", snapshot);
    // The save request is spliced together by hand as well, so the runner receives the digits
    // exactly as sent. The path is dumped as a JSON string to quote it.
    const auto out = invoke_lines({
        line({{"grant_folder", dir.path()}}),
        R"({"command":"save_project_to_path","args":{"path":)" + ordered_json(path).dump() +
            R"(,"snapshot":)" + snapshot + "}}",
        line(command("open_project_at_path", {{"path", path}})),
        line(command("open_project_at_path", {{"path", other_program}})),
    });
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(ordered_json::parse(out[1]),
              ordered_json({{"ok", {{"path", path}, {"name", "numbers"}, {"snapshot", nullptr}}}}));

    // The script reads project.json from the saved ZIP and compares each value it reads with
    // float() of the text sent. It prints a list of mismatches and of count differences, so an
    // empty list means every number survived.
    const std::string script = R"(
import json, sys, zipfile
board = json.loads(zipfile.ZipFile(sys.argv[1]).read("project.json"))
sent = sys.argv[2:]
written = {"nodes": [node["x"] for node in board["nodes"]], "extremes": board["extremes"]}
print(json.dumps([f"{where}[{i}]: sent {text}, read back {value!r}" for where, values in written.items()
                  for i, (text, value) in enumerate(zip(sent, values)) if float(value) != float(text)]
                 + [f"{where}: {len(values)} numbers" for where, values in written.items() if len(values) != len(sent)]))
)";
    std::vector<std::string> argv = {"/usr/bin/env", "python3", "-c", script, path};
    // The sent texts follow the path as argv[2:].
    argv.insert(argv.end(), sent.begin(), sent.end());
    EXPECT_EQ(ordered_json::parse(vistaloom::testing::run_process(argv, "")), ordered_json::array());

    // Checks both the board the runner saved and the one written by hand.
    for (const std::string& opened : {out[2], out[3]}) {
        const ordered_json answer = ordered_json::parse(opened);
        ASSERT_TRUE(answer.contains("ok")) << answer;
        const auto& board_read = answer["ok"]["snapshot"];
        ASSERT_EQ(board_read["extremes"].size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(sent[i]);
            // strtod gives the double for the same text, so "18446744073709552000" becomes 2^64.
            // EXPECT_EQ on doubles treats -0 and 0 as equal, so the sign of zero is not checked.
            const double expected = std::strtod(sent[i].c_str(), nullptr);
            EXPECT_EQ(board_read["extremes"][i].get<double>(), expected);
            EXPECT_EQ(board_read["nodes"][i]["x"].get<double>(), expected);
        }
    }
}
