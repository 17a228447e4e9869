/*
 * Declares the shell commands the dispatcher can run, with their arguments and whether each
 * answers inline or on the task pool.
 */
#include "shell/bridge/command_table.h"

#include "shell/commands/shell_commands.h"

namespace vistaloom {

// Built once on first call; the returned span views the static vector, so it stays valid for the
// rest of the program.
std::span<const CommandSpec> command_table() {
    using enum ArgType;
    // clang-format off
    static const std::vector<CommandSpec> table = {
        // name                               arguments            runs          handler
        {"desktop_capabilities",             {},                  Runs::Inline, desktop_capabilities},
        {"take_pending_open_paths",          {},                  Runs::Inline, take_pending_open_paths},
        {"reveal_in_file_manager",           {{"path", String}},  Runs::Task,   reveal_in_file_manager},
        {"open_microphone_privacy_settings", {},                  Runs::Task,   open_microphone_privacy_settings},
    };
    // clang-format on
    return table;
}

} // namespace vistaloom
