/*
 * Maps each command name the page can send to its argument schema, a Runs mode and its handler,
 * for lookup by name. command_table builds the main table once, as a function-local static.
 * find_command searches that table and then searches the bench table, but only after
 * enable_bench_commands has run. Of the main entries, only desktop_capabilities and
 * take_pending_open_paths are Runs::Inline; every other one is Runs::Task.
 */
#include "shell/commands/command_table.h"

#include "media/asset_commands.h"
#include "media/export_commands.h"
#include "media/picture_conversion.h"
#include "project/open_save_commands.h"
#include "project/workspace_commands.h"
#include "shell/commands/bench_commands.h"
#include "shell/commands/clipboard_commands.h"
#include "shell/commands/shell_commands.h"
#include "shell/commands/voice_commands.h"

namespace vistaloom {

// Each argument is listed as a name and an ArgType (String, Strings, Bool, Value or Objects),
// sometimes followed by a boolean. Objects arguments also list the fields each element has, each
// with a FieldType. Example: every element of export_pdf's "artboards" has jpegBase64 as a string,
// width and height as numbers, and pixelWidth and pixelHeight as UInt32. The vector is built on
// the first call, which C++ makes thread-safe for a local static. It lives until exit, so the
// returned span and any pointer into it stay valid.
std::span<const CommandEntry> command_table() {
    using enum ArgType;
    // clang-format off
    static const std::vector<CommandEntry> table = {
        // name                               arguments            runs          handler
        {"desktop_capabilities",             {},                  Runs::Inline, desktop_capabilities},
        {"take_pending_open_paths",          {},                  Runs::Inline, take_pending_open_paths},
        {"select_workspace_folder",          {{"startFolders", Strings, true}, {"path", String, true}},
                                                                  Runs::Task,   select_workspace_folder},
        {"restore_workspace_folder",         {{"path", String}},  Runs::Task,   restore_workspace_folder},
        {"list_workspace_projects",          {{"path", String}},  Runs::Task,   list_workspace_projects},
        {"create_workspace_project",         {{"workspacePath", String}, {"suggestedName", String, true},
                                              {"snapshot", Value}},
                                                                  Runs::Task,   create_workspace_project},
        {"import_project_to_workspace",      {{"workspacePath", String}, {"sourcePath", String}},
                                                                  Runs::Task,   import_project_to_workspace},
        {"rename_project_file",              {{"oldPath", String}, {"newName", String}},
                                                                  Runs::Task,   rename_project_file},
        {"delete_project_file",              {{"path", String}},  Runs::Task,   delete_project_file},
        {"open_project_file",                {{"byReference", Bool, true}, {"startFolders", Strings, true}},
                                                                  Runs::Task,   open_project_file},
        {"open_project_at_path",             {{"path", String}, {"byReference", Bool, true}},
                                                                  Runs::Task,   open_project_at_path},
        {"save_project_file",                {{"snapshot", Value}, {"suggestedName", String, true},
                                              {"startFolders", Strings, true}},
                                                                  Runs::Task,   save_project_file},
        {"save_project_to_path",             {{"path", String}, {"snapshot", Value}},
                                                                  Runs::Task,   save_project_to_path},
        {"read_file_data_url",               {{"path", String}},  Runs::Task,   read_file_data_url},
        {"describe_import_paths",            {{"paths", Strings}}, Runs::Task,  describe_import_paths},
        {"convert_import_picture",           {{"path", String}},  Runs::Task,   convert_import_picture},
        {"stage_import_pictures",            {{"paths", Strings}}, Runs::Task,  stage_import_pictures},
        {"read_system_clipboard",            {},                  Runs::Task,   read_system_clipboard},
        {"write_clipboard_picture",          {{"dataUrl", String}}, Runs::Task, write_clipboard_picture},
        {"register_asset_path",              {{"path", String}},  Runs::Task,   register_asset_path},
        {"open_asset_path",                  {{"path", String}},  Runs::Task,   open_asset_path},
        {"open_asset_externally",            {{"name", String}, {"dataUrl", String}},
                                                                  Runs::Task,   open_asset_externally},
        {"copy_asset_file",                  {{"path", String}, {"suggestedName", String, true},
                                              {"startFolders", Strings, true}},
                                                                  Runs::Task,   copy_asset_file},
        {"save_asset_file",                  {{"name", String}, {"dataUrl", String}, {"startFolders", Strings, true}},
                                                                  Runs::Task,   save_asset_file},
        {"export_artboards",                 {{"artboards", Objects, false, {{"name", FieldType::String},
                                                                              {"pngBase64", FieldType::String}}},
                                              {"suggestedName", String}, {"startFolders", Strings, true}},
                                                                  Runs::Task,   export_artboards},
        {"export_pdf",                       {{"artboards", Objects, false, {{"jpegBase64", FieldType::String},
                                                                              {"width", FieldType::Number},
                                                                              {"height", FieldType::Number},
                                                                              {"pixelWidth", FieldType::UInt32},
                                                                              {"pixelHeight", FieldType::UInt32}}},
                                              {"suggestedName", String}, {"startFolders", Strings, true}},
                                                                  Runs::Task,   export_pdf},
        {"reveal_in_file_manager",           {{"path", String}},  Runs::Task,   reveal_in_file_manager},
        {"open_microphone_privacy_settings", {},                  Runs::Task,   open_microphone_privacy_settings},
        {"start_voice_capture",              {},                  Runs::Task,   start_voice_capture},
        {"stop_voice_capture",               {{"from", Value}, {"until", Value, true}},               Runs::Task,   stop_voice_capture},
    };
    // clang-format on
    return table;
}

// A linear scan by exact name. The main table is searched first, so a name in both tables would
// resolve to its main entry. The returned pointer points into a static table and stays valid for
// the life of the process.
const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& entry : command_table()) {
        // Comparison is exact and case-sensitive: "Bench_echo" matches nothing.
        if (entry.name == name) {
            return &entry;
        }
    }
    // The flag is read on every lookup, so bench names resolve only after enable_bench_commands
    // has run; before that they are unknown like any other name.
    if (bench_commands_enabled()) {
        for (const CommandEntry& entry : bench_command_table()) {
            if (entry.name == name) {
                return &entry;
            }
        }
    }
    // An unknown name, or a bench name while bench commands are off, gives nullptr, and the caller
    // decides how to answer it.
    return nullptr;
}

} // namespace vistaloom
