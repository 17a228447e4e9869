#pragma once
// What the view may do: show our page and nothing else, and use the microphone only for our page.

#include <webkit2/webkit2.h>

namespace vistaloom {

/// Connects the navigation and permission rules to `view`: links to the web open in the user's browser,
/// and of all permission requests only our own page's for the microphone is granted.
void connect_view_policy(WebKitWebView* view);

} // namespace vistaloom
