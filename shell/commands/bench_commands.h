#pragma once

#include "shell/bridge/command_entry.h"

#include <span>

namespace vistaloom {

/// Commands that exist only to measure the bridge (a large request, a large answer). They are reachable
/// only in a process started with --bench.
std::span<const CommandEntry> bench_command_table();

/// Makes the bench commands callable; called once at start-up, before any request.
void enable_bench_commands();
bool bench_commands_enabled();

} // namespace vistaloom
