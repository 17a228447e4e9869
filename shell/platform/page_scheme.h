#pragma once
// The app's own scheme: "vistaloom://app/" serves the page out of the packed resources and takes the
// page's command requests under "/ipc/".

#include "shell/platform/command_bridge.h"

#include <webkit2/webkit2.h>

namespace vistaloom {

/// Registers the scheme on `web_context`, answering commands through `bridge` (which must outlive the
/// context).
void register_page_scheme(WebKitWebContext* web_context, CommandBridge& bridge);

} // namespace vistaloom
