#pragma once
// Opening and saving boards, and choosing or restoring the workspace folder.

#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

namespace vistaloom {

Reply open_project_file(const CommandArgs& args, CommandContext& context);
Reply open_project_at_path(const CommandArgs& args, CommandContext& context);
Reply save_project_file(const CommandArgs& args, CommandContext& context);
Reply save_project_to_path(const CommandArgs& args, CommandContext& context);
Reply select_workspace_folder(const CommandArgs& args, CommandContext& context);
Reply restore_workspace_folder(const CommandArgs& args, CommandContext& context);

/// {"path", "name", "snapshot"} in that order; `snapshot_json` is spliced in as it is ("null" for saves).
std::string project_file_result(const std::string& path, const std::string& snapshot_json);
/// The same record up to its "snapshot" value, for answers whose snapshot is written in place.
std::string project_file_prefix(const std::string& path);

} // namespace vistaloom
