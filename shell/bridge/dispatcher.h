#pragma once

#include "shell/bridge/command_entry.h"

#include <string>
#include <string_view>

namespace vistaloom {

/// The failure for a name that is not a command.
std::string unknown_command_text(std::string_view name);

/// Parses the request body, checks every declared key and type, and runs the handler. Never throws: a
/// failure escaping the handler becomes its text. Which thread calls this is the caller's choice,
/// following `entry.runs`.
Reply run_command(const CommandEntry& entry, RequestBody body, CommandContext& context);
Reply run_command(const CommandEntry& entry, std::string_view body, CommandContext& context);

} // namespace vistaloom
