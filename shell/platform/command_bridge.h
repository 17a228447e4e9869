#pragma once
// The page's way into the commands: a script that defines the bridge globals, and `fetch` POSTs to
// "vistaloom://app/ipc/<command>" that carry the argument object as their body.

#include "shell/bridge/task_pool.h"
#include "shell/services.h"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

namespace vistaloom {

inline constexpr const char* kIpcPrefix = "/ipc/";

/// What command requests need; lives as long as the app. `view` is set once the view exists: only
/// requests from it are served.
struct CommandBridge {
    CommandContext* context;
    TaskPool* pool;
    WebKitWebView* view = nullptr;
};

/// Injects the bridge script into our own page (top frame only), before any of its scripts run.
void add_bridge_script(WebKitUserContentManager* content);

/// Runs the command that `path` ("/ipc/<name>") names and finishes `request` with its answer. The body
/// is read on a worker; `declared` is the length the page gave for it (0 when unknown).
void handle_command_request(CommandBridge& bridge, WebKitURISchemeRequest* request, const std::string& path,
                            size_t declared);

} // namespace vistaloom
