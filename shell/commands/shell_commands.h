#pragma once

#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

namespace vistaloom {

/// The constant record that tells the page which shell it runs in.
nlohmann::ordered_json capabilities_record(const std::string& home_dir);

Reply desktop_capabilities(const CommandArgs& args, CommandContext& context);
Reply take_pending_open_paths(const CommandArgs& args, CommandContext& context);
Reply reveal_in_file_manager(const CommandArgs& args, CommandContext& context);
Reply open_microphone_privacy_settings(const CommandArgs& args, CommandContext& context);

} // namespace vistaloom
