#pragma once
// The one web view, put together from the platform layer's parts: the page scheme and command bridge
// (page_scheme, command_bridge), what the view may do (view_policy), the rule that keeps remote content
// out (content_filter), the start-up probe (ready_probe) and events to the page (page_events).

#include "shell/bridge/task_pool.h"
#include "shell/services.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vistaloom {

struct WebViewOptions {
    bool automation = false;
    /// The page's microphone requests are refused as a denied permission is (end-to-end tests only).
    bool refuse_microphone = false;
    /// Called once the page has finished booting (start-up measurements); nothing is injected without it.
    std::function<void()> on_page_ready;
};

/// The one web view: our page from the packed resources, the command bridge, and the rules on what the
/// page may load and who may call. `context` and `pool` must outlive the view.
WebKitWebView* create_web_view(const WebViewOptions& options, CommandContext& context, TaskPool& pool);

/// Loads our page into the view, after the rule that keeps remote content out is in place; content from
/// `picture_origin` (the picture server, "http://127.0.0.1:<port>"; empty for none) is let through.
void load_app_page(WebKitWebView* view, const std::string& picture_origin);

} // namespace vistaloom
