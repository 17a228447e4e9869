/*
 * Answers four page commands about the shell itself rather than a project: a capabilities record
 * describing the package format, the native components and the optional services present; the list
 * of paths waiting to be opened; and two launches through the context's launcher. Each handler
 * reads only the shared CommandContext, turns an error from the access state or launcher into a
 * failed Reply, and otherwise answers with JSON or null.
 */
#include "shell/commands/shell_commands.h"

#include "shell/app_identity.h"
#include "shell/text/utf8.h"

namespace vistaloom {

// Built as an ordered_json, so the keys reach the page in the order they are set here; only
// home_dir differs between calls.
nlohmann::ordered_json capabilities_record(const std::string& home_dir) {
    nlohmann::ordered_json record;
    record["format_extension"] = ".vistaloom";
    record["project_format"] = kAppId;
    record["container_format"] = "zip";
    record["container_version"] = 1;
    record["native_shell"] = "webkitgtk";
    record["native_components"] = {
        "open_project_panel",
        "save_project_panel",
        "select_workspace_folder",
        "restore_workspace_folder",
        "zip_project_package",
        "delete_project_file",
        "import_project_to_workspace",
        "take_pending_open_paths",
        "register_asset_path",
        "open_asset_path",
        "copy_asset_file",
        "open_microphone_privacy_settings",
        "reveal_in_file_manager",
        "sandboxed_user_selected_files",
    };
    record["planned_mac_components"] = {"native_menu", "pdf_export_panel", "system_color_panel",
                                        "security_scoped_bookmarks"};
    // Lets the page shorten folder hints to "~/…".
    record["home_dir"] = to_utf8_lossy(home_dir);
    return record;
}

Reply desktop_capabilities(const CommandArgs&, CommandContext& context) {
    // Starts from the fixed record and adds a key only when the context carries the matching
    // service, so the page can tell that a feature exists from whether its key is present.
    nlohmann::ordered_json record = capabilities_record(context.home_dir);
    // Where the page uploads content before a save names it by reference; absent when nothing takes
    // uploads, and the page then sends content inline.
    if (context.pictures != nullptr) {
        // An empty URL is treated like having no picture service, and the key is left out.
        if (std::string url = context.pictures->staging_url(); !url.empty()) {
            record["stagingUrl"] = std::move(url);
        }
    }
    // The shell records voice notes itself: the page's own capture loses sound under load.
    if (context.voice != nullptr) {
        record["voiceCapture"] = true;
    }
    return reply_json(record);
}

Reply take_pending_open_paths(const CommandArgs&, CommandContext& context) {
    // A failure ends the command with its text; otherwise each path goes through to_utf8_lossy, so
    // a name that is not valid UTF-8 still becomes a JSON string.
    auto taken = context.access.take_pending_open_paths();
    if (!taken) {
        return fail(taken.error());
    }
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (const std::string& path : *taken) {
        paths.push_back(to_utf8_lossy(path));
    }
    return reply_json(paths);
}

Reply reveal_in_file_manager(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    // Access is checked before the launch, so a path the user has not granted is never passed to
    // the file manager.
    if (auto access = context.access.ensure_file_access(path); !access) {
        return fail(access.error());
    }
    if (auto launched = context.launcher.launch(LaunchAction::Reveal, path); !launched) {
        return fail("无法在文件管理器中显示: " + launched.error());
    }
    return reply_null();
}

Reply open_microphone_privacy_settings(const CommandArgs&, CommandContext& context) {
    // This launch takes no path; the launcher's error text is appended after a fixed prefix.
    if (auto launched = context.launcher.launch(LaunchAction::MicrophoneSettings, std::nullopt); !launched) {
        return fail("无法打开麦克风权限设置: " + launched.error());
    }
    return reply_null();
}

} // namespace vistaloom
