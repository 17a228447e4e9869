/*
 * Builds a complete WebKit scheme response from an in-memory body, with its status, reason,
 * content type and a no-store cache header.
 */
#include "shell/platform/scheme_response.h"

#include "shell/platform/gobject_ptr.h"

#include <gio/gio.h>

namespace vistaloom {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const char* content_type,
            std::string body) {
    // Moves the string to the heap and wraps its buffer without copying; the GBytes free function
    // deletes the string when the last reference goes.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    // The memory stream holds its own reference to the bytes, so the buffer lives until WebKit has
    // read it.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    // WebKit ignores a status that comes without a reason phrase.
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // no-store keeps WebKit from reusing an earlier answer, so page files and command results are
    // fetched fresh each time.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, const char* reason, std::string text) {
    // Every plain-text answer uses this one UTF-8 content type.
    finish(request, status, reason, "text/plain; charset=utf-8", std::move(text));
}

} // namespace vistaloom
