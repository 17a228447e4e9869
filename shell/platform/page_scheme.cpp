/*
 * Answers every request on the app's scheme. A host other than "app" gets a 404. When bench
 * commands are enabled, a bench path returns filler bytes. POSTs under the command prefix go to
 * the command handler, and any other path is looked up as a page file in the packed GResources.
 * The query's n= value is parsed once: it is the declared body length for commands and the size
 * for the bench answer.
 */
#include "shell/platform/page_scheme.h"

#include "shell/app_identity.h"
#include "shell/commands/bench_commands.h"
#include "shell/platform/gobject_ptr.h"
#include "shell/platform/scheme_response.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace vistaloom {

namespace {

// Resource-path prefix; the request path, which starts with '/', is appended directly.
constexpr const char* kPageResourceRoot = "/com/vistaloom/board/page";
// Caps the bench answer at 1 GiB (1 << 30 bytes), whatever n= asks for.
constexpr size_t kMaxBenchBytes = size_t{1} << 30;

// Picks the type from the first matching suffix in table order. Unknown suffixes, including paths
// with no dot, fall back to application/octet-stream.
const char* content_type_for(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [suffix, type] : types) {
        if (path.ends_with(suffix)) {
            return type;
        }
    }
    return "application/octet-stream";
}

void serve_page_file(WebKitURISchemeRequest* request, std::string path) {
    // Both an empty path and "/" serve /index.html.
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    // A ".." anywhere in the path, even inside a file name, gets a 404 without a lookup.
    if (path.find("..") != std::string::npos) {
        finish_text(request, 404, "Not Found", "找不到页面文件");
        return;
    }
    GError* raw = nullptr;
    GBytes* bytes = g_resources_lookup_data((std::string(kPageResourceRoot) + path).c_str(),
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, &raw);
    // Wrapped so the error is freed; a failed lookup is detected from the null bytes, not from the
    // error text.
    auto error = take_error(raw);
    if (bytes == nullptr) {
        finish_text(request, 404, "Not Found", "找不到页面文件: " + path);
        return;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Copied into a string because finish takes its body as one; the GBytes is released right
    // after.
    std::string body(data, size);
    g_bytes_unref(bytes);
    finish(request, 200, "OK", content_type_for(path), std::move(body));
}

// Returns the number from a query of the form "n=<digits>". No query, another key, no digits or
// trailing characters give 0. For example, "n=4096" gives 4096, "n=12x" gives 0 and "a=1&n=5"
// gives 0.
size_t declared_length(const char* query) {
    if (query == nullptr || std::strncmp(query, "n=", 2) != 0) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long long n = std::strtoull(query + 2, &end, 10);
    return end != query + 2 && *end == '\0' ? static_cast<size_t>(n) : 0;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* bridge = static_cast<CommandBridge*>(data);
    GError* raw = nullptr;
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, &raw);
    // The parse error is only freed; a null uri is answered with the 404 below.
    take_error(raw);
    if (uri == nullptr || g_strcmp0(g_uri_get_host(uri), "app") != 0) {
        if (uri != nullptr) {
            g_uri_unref(uri);
        }
        finish_text(request, 404, "Not Found", "找不到");
        return;
    }
    const std::string path = g_uri_get_path(uri);
    const size_t declared = declared_length(g_uri_get_query(uri));
    // path and declared were copied out first, because the GUri is released here.
    g_uri_unref(uri);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Raw bytes of the asked length, to measure this scheme's answers against the picture server's.
    if (bench_commands_enabled() && path == "/bench/bytes") {
        // For example, n=1024 answers 1024 bytes of 'a', while a missing or malformed n gives an
        // empty body.
        finish(request, 200, "OK", "application/octet-stream",
               std::string(std::min(declared, kMaxBenchBytes), 'a'));
        return;
    }
    if (path.starts_with(kIpcPrefix)) {
        // Only POST reaches commands; any other method under the command prefix gets 405.
        if (g_strcmp0(method, "POST") != 0) {
            finish_text(request, 405, "Method Not Allowed", "命令只能用 POST 调用");
            return;
        }
        handle_command_request(*bridge, request, path, declared);
        return;
    }
    serve_page_file(request, path);
}

} // namespace

void register_page_scheme(WebKitWebContext* web_context, CommandBridge& bridge) {
    // The null destroy notify means the scheme never frees `bridge`, which is why it must outlive
    // the context.
    webkit_web_context_register_uri_scheme(web_context, kAppScheme, on_scheme_request, &bridge, nullptr);
    // Secure and CORS-enabled so fetch and ES modules work; registering it as local breaks module loading.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

} // namespace vistaloom
