#pragma once
// Nothing from the network: the page is packed into the program and pictures come from the board file,
// inline or from our own picture server on the loopback interface.

#include <webkit2/webkit2.h>

#include <string>

namespace vistaloom {

/// Compiles the rule that keeps remote content out (into `store_folder`), adds it to the view, and only
/// then loads our page, so not even its first requests can go out. Content from `picture_origin`
/// ("http://127.0.0.1:<port>"; empty for none) is let through.
void load_behind_content_filter(WebKitWebView* view, const std::string& store_folder,
                                const std::string& picture_origin);

} // namespace vistaloom
