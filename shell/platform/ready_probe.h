#pragma once
// Start-up measurements: when the page has finished booting.

#include <webkit2/webkit2.h>

#include <functional>

namespace vistaloom {

/// Calls `on_ready` once the page marks its boot, reported through a message handler so start-up can be
/// timed without polling.
void watch_for_page_ready(WebKitUserContentManager* content, std::function<void()> on_ready);

} // namespace vistaloom
