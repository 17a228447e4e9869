// The real headless runner, driven as a script would drive it.
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;
using vistaloom::testing::invoke_lines;
using vistaloom::testing::TempDir;

namespace {
// Parses one answer line, so a test can check a single field, or a value that holds a temporary
// path, instead of the exact text.
ordered_json parsed(const std::string& line) {
    return ordered_json::parse(line);
}
} // namespace

// A request without args and one with empty args must give byte-identical answers. Only the text
// up to the home_dir key is pinned, so the value after it goes unchecked.
TEST(InvokeRunner, DesktopCapabilitiesIsTheExactRecordEveryTime) {
    const auto lines = invoke_lines(
        {R"({"command":"desktop_capabilities"})", R"({"command":"desktop_capabilities","args":{}})"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
    const std::string expected_prefix =
        R"({"ok":{"format_extension":".vistaloom","project_format":"com.vistaloom.board",)"
        R"("container_format":"zip","container_version":1,"native_shell":"webkitgtk",)"
        R"("native_components":["open_project_panel","save_project_panel","select_workspace_folder",)"
        R"("restore_workspace_folder","zip_project_package","delete_project_file",)"
        R"("import_project_to_workspace","take_pending_open_paths","register_asset_path","open_asset_path",)"
        R"("copy_asset_file","open_microphone_privacy_settings","reveal_in_file_manager",)"
        R"("sandboxed_user_selected_files"],"planned_mac_components":["native_menu","pdf_export_panel",)"
        R"("system_color_panel","security_scoped_bookmarks"],"home_dir":)";
    EXPECT_TRUE(lines[0].starts_with(expected_prefix)) << lines[0];
}

// An open_urls line yields an event line and then ok:null, so four inputs give six lines.
// b.VISTALOOM is dropped for its upper-case extension, and the second take finds the queue already
// drained. readme.txt, with no board among its URLs, is announced anyway.
TEST(InvokeRunner, OpenedFilesReachTheEventAndTheQueueOnce) {
    const auto lines = invoke_lines({
        R"({"open_urls":["file:///tmp/a.vistaloom","file:///tmp/b.VISTALOOM","file:///tmp/c.vistaloom"]})",
        R"({"command":"take_pending_open_paths"})",
        R"({"command":"take_pending_open_paths"})",
        R"({"open_urls":["file:///tmp/readme.txt"]})",
    });
    const std::vector<std::string> expected = {
        R"({"event":{"name":"vistaloom://open-project-files","payload":["/tmp/a.vistaloom","/tmp/c.vistaloom"]}})",
        R"({"ok":null})",
        R"({"ok":["/tmp/a.vistaloom","/tmp/c.vistaloom"]})",
        R"({"ok":[]})",
        R"({"event":{"name":"vistaloom://open-project-files","payload":["/tmp/readme.txt"]}})",
        R"({"ok":null})",
    };
    EXPECT_EQ(lines, expected);
}

// Six inputs give eight lines. The reveal of a never-granted file gives one error, and each grant
// or launch_fails line gives one ok:null. Each reveal that passes the access check writes a launch
// record before its own answer, which is ok:null or the launch failure.
TEST(InvokeRunner, RevealChecksAccessBeforeLaunching) {
    TempDir dir;
    const std::string board = dir.write("b.vistaloom", "x");
    const std::string other = dir.write("other.vistaloom", "x");
    const auto lines = invoke_lines({
        ordered_json({{"command", "reveal_in_file_manager"}, {"args", {{"path", other}}}}).dump(),
        ordered_json({{"grant_file", board}}).dump(),
        ordered_json({{"command", "reveal_in_file_manager"}, {"args", {{"path", board}}}}).dump(),
        R"({"launch_fails":"没有可用的文件管理器"})",
        ordered_json({{"command", "reveal_in_file_manager"}, {"args", {{"path", board}}}}).dump(),
        R"({"command":"reveal_in_file_manager","args":{"filePath":"/x"}})",
    });
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(parsed(lines[0])["error"],
              "AUTH_REQUIRED: 需要先通过\"打开项目\"或\"设置工作空间\"重新授权这个文件");
    EXPECT_EQ(lines[1], R"({"ok":null})");
    EXPECT_EQ(parsed(lines[2]), ordered_json({{"launch", {{"action", "reveal"}, {"path", board}}}}));
    EXPECT_EQ(lines[3], R"({"ok":null})");
    EXPECT_EQ(lines[4], R"({"ok":null})");
    EXPECT_EQ(parsed(lines[5])["launch"]["action"], "reveal");
    // After launch_fails, the next launch still writes its record, and its answer ends with the
    // given failure text after a colon.
    EXPECT_EQ(parsed(lines[6])["error"], "无法在文件管理器中显示: 没有可用的文件管理器");
    EXPECT_EQ(parsed(lines[7])["error"], "命令 reveal_in_file_manager 的参数无效: 缺少参数 path");
}

// Seven inputs give nine lines: a launch record plus an answer for each microphone request, one
// ok:null for launch_fails, and a single error for each of the last four lines.
TEST(InvokeRunner, MicrophoneSettingsAndBadLines) {
    const auto lines = invoke_lines({
        R"({"command":"open_microphone_privacy_settings"})",
        R"({"launch_fails":"找不到系统设置"})",
        R"({"command":"open_microphone_privacy_settings"})",
        R"({"command":"no_such_command"})",
        R"(not json)",
        R"({"something":"else"})",
        R"({"grant_folder":42})",
    });
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], R"({"launch":{"action":"microphone_settings","path":null}})");
    EXPECT_EQ(lines[1], R"({"ok":null})");
    EXPECT_EQ(lines[2], R"({"ok":null})");
    EXPECT_EQ(lines[3], R"({"launch":{"action":"microphone_settings","path":null}})");
    EXPECT_EQ(parsed(lines[4])["error"], "无法打开麦克风权限设置: 找不到系统设置");
    EXPECT_EQ(parsed(lines[5])["error"], "未知命令: no_such_command");
    // Only the presence of an error is pinned for text that is not JSON, an object with an unknown
    // key, and a grant_folder whose value is a number.
    for (size_t i = 6; i < 9; ++i) {
        EXPECT_TRUE(parsed(lines[i]).contains("error")) << lines[i];
    }
}
