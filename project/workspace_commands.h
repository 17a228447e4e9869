#pragma once
// The workspace folder: listing its boards, creating them under free names, renaming, deleting and
// importing board files.

#include "base/posix_file.h"
#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

Reply list_workspace_projects(const CommandArgs& args, CommandContext& context);
Reply create_workspace_project(const CommandArgs& args, CommandContext& context);
Reply rename_project_file(const CommandArgs& args, CommandContext& context);
Reply delete_project_file(const CommandArgs& args, CommandContext& context);
Reply import_project_to_workspace(const CommandArgs& args, CommandContext& context);

/// One board of a workspace listing.
struct WorkspaceProjectEntry {
    std::string path;                     // as the file system gives it; made valid UTF-8 when answered
    std::string name;                     // the board's own name, else the file name without extension
    std::optional<std::string> thumbnail; // a "data:image/…" URL
    uint64_t size = 0;
    int64_t modified_at = 0; // seconds since 1970; 0 when unknown or earlier
};

/// The .vistaloom files directly in `folder` (no subfolders, no symbolic links), newest first, each with
/// the name and thumbnail its snapshot carries. A board that cannot be read is still listed, without
/// them. Fails only when the folder itself cannot be listed.
std::expected<std::vector<WorkspaceProjectEntry>, std::string> read_vistaloom_dir(const std::string& folder);

/// The entries as the JSON array the page receives.
std::string workspace_entries_json(const std::vector<WorkspaceProjectEntry>& entries);

/// The first free board file name in `folder` — "{stem}.vistaloom", then "{stem} 2.vistaloom" up to
/// "{stem} 999.vistaloom" — created empty and exclusively, so two callers can never be given the same
/// file. Anything already at a name (even a dangling symbolic link) makes it taken. Fails with the
/// system's text when a name cannot be created for another reason, or when every name is taken.
std::expected<ClaimedPath, std::string> next_available_path(const std::string& folder, std::string_view stem);

} // namespace vistaloom
