/*
 * Serves the page's command requests on the custom scheme. A request must first pass the origin
 * check. Its /ipc/ name is then percent-decoded and looked up in the command table, and its body
 * is read on the task pool. Commands marked Inline run on the main thread; the rest run on the
 * worker, and only their answer is posted back to the main thread. Each dispatched request holds
 * an extra reference until its answer is sent. The bridge script is read from the packed GResource
 * and injected before the page's own scripts.
 */
#include "shell/platform/command_bridge.h"

#include "shell/app_identity.h"
#include "shell/bridge/dispatcher.h"
#include "shell/commands/command_table.h"
#include "shell/platform/gobject_ptr.h"
#include "shell/platform/main_thread.h"
#include "shell/platform/scheme_response.h"

#include <gio/gio.h>

#include <cstring>

namespace vistaloom {

namespace {

constexpr const char* kBridgeScriptResource = "/com/vistaloom/board/shell/bridge.js";

// Only the page we serve may call commands: the request must come from our own view, showing our origin.
bool from_own_page(const CommandBridge& bridge, WebKitURISchemeRequest* request) {
    // A request that comes from any other view is refused, even though it uses the same scheme.
    if (webkit_uri_scheme_request_get_web_view(request) != bridge.view) {
        return false;
    }
    const char* current = webkit_web_view_get_uri(bridge.view);
    const std::string origin = std::string(kAppOrigin) + "/";
    // The view's URI must start with the origin plus a slash, so a host whose name merely begins
    // with the origin's text does not match.
    if (current == nullptr || std::strncmp(current, origin.c_str(), origin.size()) != 0) {
        return false;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* claimed = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // A missing Origin header is accepted once the view and its URI have matched; a header that is
    // present must equal the origin exactly.
    return claimed == nullptr || std::strcmp(claimed, kAppOrigin) == 0;
}

// The page states the body's length in the URL (`?n=`), so the buffer is allocated once at its full
// size; without it, or when it is wrong, the buffer grows. The stream is read on a worker so a large
// request never stalls the window.
RequestBody read_all(GInputStream* stream, size_t declared) {
    constexpr size_t kMaxDeclared = size_t{1} << 31;
    // A declared length of 0, or one above 2^31 bytes, is not trusted, and the buffer starts at 64
    // KiB instead. For example, ?n=0 gives 65536 bytes, which become 131072 once they are filled.
    RequestBody body(declared > 0 && declared <= kMaxDeclared ? declared : size_t{64} << 10);
    if (stream == nullptr) {
        return body;
    }
    size_t filled = 0;
    for (;;) {
        // When the buffer is full, its size is first set to the bytes read so far, then its
        // capacity doubles.
        if (filled == body.capacity()) {
            body.set_size(filled);
            body.grow(body.capacity() * 2);
        }
        GError* raw = nullptr;
        const gssize n =
            g_input_stream_read(stream, body.data() + filled, body.capacity() - filled, nullptr, &raw);
        // The error is freed at once. A failed read returns a negative count and ends the loop
        // just as end of stream (0) does, keeping what was read.
        take_error(raw);
        if (n <= 0) {
            break;
        }
        filled += static_cast<size_t>(n);
    }
    body.set_size(filled);
    return body;
}

// A successful Reply becomes a 200 JSON answer; a failed one sends its error text as a 400.
void answer(WebKitURISchemeRequest* request, Reply reply) {
    if (reply) {
        finish(request, 200, "OK", "application/json", std::move(*reply));
    } else {
        finish_text(request, 400, "Command Failed", std::move(reply.error()));
    }
}

std::string bridge_script() {
    GBytes* bytes = g_resources_lookup_data(kBridgeScriptResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) {
        // g_error aborts the program, so a build without the script never serves a page that lacks
        // the bridge.
        g_error("the bridge script is missing from the packed resources");
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string script(data, size);
    g_bytes_unref(bytes);
    return script;
}

} // namespace

void add_bridge_script(WebKitUserContentManager* content) {
    const std::string script = bridge_script();
    // Only our own page gets the bridge; any other document that ends up in the view does not.
    const gchar* const own_pages[] = {"vistaloom://app/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
}

void handle_command_request(CommandBridge& bridge, WebKitURISchemeRequest* request, const std::string& path,
                            size_t declared) {
    if (!from_own_page(bridge, request)) {
        finish_text(request, 403, "Forbidden", "拒绝访问: 只有应用自己的页面可以调用命令");
        return;
    }
    // Precondition: path starts with kIpcPrefix. The rest is percent-decoded, so
    // "/ipc/save%20board" names "save board". An invalid escape yields null, and the 404 then
    // quotes the raw path.
    GCharPtr name(g_uri_unescape_string(path.substr(std::strlen(kIpcPrefix)).c_str(), nullptr));
    const CommandEntry* entry = name ? find_command(name.get()) : nullptr;
    if (entry == nullptr) {
        finish_text(request, 404, "Not Found", unknown_command_text(name ? name.get() : path));
        return;
    }
    // Keeps the request alive across the hop to the worker; each of the two answer paths below
    // drops this reference after finishing the request.
    g_object_ref(request);
    GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
    CommandBridge* host = &bridge;
    // host points at the bridge, which lives as long as the app, so the worker may use it after
    // this call has returned.
    host->pool->submit([host, request, body_stream, entry, declared] {
        RequestBody body = read_all(body_stream, declared);
        if (body_stream != nullptr) {
            g_object_unref(body_stream);
        }
        // Inline commands still read their body on the worker, but they run with the context on
        // the main thread.
        if (entry->runs == Runs::Inline) {
            run_on_main([host, request, entry, body = std::move(body)]() mutable {
                answer(request, run_command(*entry, std::move(body), *host->context));
                g_object_unref(request);
            });
            return;
        }
        Reply reply = run_command(*entry, std::move(body), *host->context);
        run_on_main([request, reply = std::move(reply)]() mutable {
            answer(request, std::move(reply));
            g_object_unref(request);
        });
    });
}

} // namespace vistaloom
