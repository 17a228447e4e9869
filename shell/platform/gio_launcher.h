#pragma once

#include "shell/services.h"

namespace vistaloom {

/// Opens files, reveals them and opens the privacy settings through GIO, D-Bus and argv spawning, never
/// through a shell command line, so no path can turn into an option or a command.
class GioLauncher final : public Launcher {
public:
    Status launch(LaunchAction action, const std::optional<std::string>& path) override;
};

} // namespace vistaloom
