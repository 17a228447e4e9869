#pragma once
// Files dragged onto the window from other programs (a file manager, an image viewer): their paths
// reach the page as one event, with the point they were dropped at, and the user has handed them over.

#include "shell/services.h"

#include <webkit2/webkit2.h>

namespace vistaloom {

/// The event a drop of files sends to the page, with `{"paths": [...], "position": {"x": X, "y": Y}}`:
/// local paths in the order the drag source gave them, and the drop point in the page's CSS pixels.
inline constexpr const char* kFileDropEvent = "vistaloom://file-drop";

/// Makes `view` take text/uri-list drops from other programs: the `file:` URIs become paths, granted in
/// `context.access`, and one kFileDropEvent goes to `context.events` per drop. Drags that start inside
/// the page, and drops that carry no list of files, stay WebKit's. `context` must outlive the view.
void connect_file_drop(WebKitWebView* view, CommandContext& context);

} // namespace vistaloom
