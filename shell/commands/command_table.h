#pragma once
// The app's commands: the table the page's requests are looked up in.

#include "shell/bridge/command_entry.h"

#include <span>
#include <string_view>

namespace vistaloom {

/// Every command the page can call, each declared once.
std::span<const CommandEntry> command_table();

/// The exact-name lookup, in the table and, where a process was started for measurements, among the
/// bench commands; nullptr for a name that is not a command.
const CommandEntry* find_command(std::string_view name);

} // namespace vistaloom
