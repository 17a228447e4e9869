#pragma once
// Answers to requests on the app's own scheme, for the page's files and for commands alike.

#include <webkit2/webkit2.h>

#include <string>

namespace vistaloom {

/// Finishes `request` with `body`. WebKit ignores a status that comes without a reason phrase, so every
/// status carries one.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, const char* content_type,
            std::string body);

/// Finishes `request` with a plain-text body: the failure text the page shows.
void finish_text(WebKitURISchemeRequest* request, int status, const char* reason, std::string text);

} // namespace vistaloom
