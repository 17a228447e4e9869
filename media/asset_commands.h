#pragma once
// The commands for the files a board refers to: reading dropped pictures, describing and granting
// dropped paths, opening a file card's file with its default application, and saving copies.

#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vistaloom {

/// A picture file of exactly this many bytes is still read.
inline constexpr uint64_t kPictureReadLimit = 134'217'728;
/// Decoded content of an inline asset that may be saved or opened through the shell.
inline constexpr size_t kInlineAssetLimit = 33'554'432;
/// The longest data URL accepted for an inline asset, checked before anything is decoded.
inline constexpr size_t kDataUrlLengthLimit = kInlineAssetLimit * 4 / 3 + 4096;

/// Proposed file names from free text: each of " * / : < > ? \ | becomes "_" (a NUL byte too, which
/// would cut a path short); nothing is trimmed.
std::string clean_asset_file_name(std::string_view text);

Reply read_file_data_url(const CommandArgs& args, CommandContext& context);
Reply describe_import_paths(const CommandArgs& args, CommandContext& context);
/// Copies dropped pictures into the staging area, so that the page draws and saves them by reference
/// instead of carrying their bytes through the bridge. Answers, for each path in order, its reference,
/// size, media type and shown size, or the reason it was not staged.
Reply stage_import_pictures(const CommandArgs& args, CommandContext& context);
Reply register_asset_path(const CommandArgs& args, CommandContext& context);
Reply open_asset_path(const CommandArgs& args, CommandContext& context);
Reply open_asset_externally(const CommandArgs& args, CommandContext& context);
Reply copy_asset_file(const CommandArgs& args, CommandContext& context);
Reply save_asset_file(const CommandArgs& args, CommandContext& context);

} // namespace vistaloom
