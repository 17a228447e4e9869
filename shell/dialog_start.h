#pragma once
// Where native dialogs open: where the user works, never the toolkit's "Recent" view or the process's
// working directory.

#include "shell/bridge/command_args.h"
#include "shell/services.h"

#include <span>
#include <string>

namespace vistaloom {

/// The first of `candidates` that is an absolute path naming an existing folder, else `pictures_dir`
/// when that is one, else `home_dir`.
std::string first_existing_folder(std::span<const std::string> candidates, const std::string& pictures_dir,
                                  const std::string& home_dir);

/// The start folder of a command's dialog: the page's `startFolders` (the board's folder, then the
/// workspace), else the user's pictures folder, else home.
std::string dialog_start_folder(const CommandArgs& args, const CommandContext& context);

} // namespace vistaloom
