#include "shell/platform/web_view.h"

#include "shell/app_identity.h"
#include "shell/bridge/bench_commands.h"
#include "shell/bridge/dispatcher.h"
#include "shell/platform/gobject_ptr.h"
#include "shell/platform/main_thread.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace vistaloom {

namespace {

constexpr const char* kPageResourceRoot = "/com/vistaloom/board/page";
constexpr const char* kBridgeScriptResource = "/com/vistaloom/board/shell/bridge.js";
constexpr const char* kIpcPrefix = "/ipc/";
constexpr size_t kMaxBenchBytes = size_t{1} << 30;

struct BridgeHost {
    CommandContext* context;
    TaskPool* pool;
    WebKitWebView* view = nullptr;
};

// Only the page we serve may call commands: the request must come from our own view, showing our origin.
bool from_own_page(BridgeHost* host, WebKitURISchemeRequest* request) {
    if (webkit_uri_scheme_request_get_web_view(request) != host->view) {
        return false;
    }
    const char* current = webkit_web_view_get_uri(host->view);
    const std::string origin = std::string(kAppOrigin) + "/";
    if (current == nullptr || std::strncmp(current, origin.c_str(), origin.size()) != 0) {
        return false;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* claimed = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return claimed == nullptr || std::strcmp(claimed, kAppOrigin) == 0;
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const char* content_type,
            std::string body) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    // WebKit ignores a status that comes without a reason phrase.
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, const char* reason, std::string text) {
    finish(request, status, reason, "text/plain; charset=utf-8", std::move(text));
}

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
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    if (path.find("..") != std::string::npos) {
        finish_text(request, 404, "Not Found", "找不到页面文件");
        return;
    }
    GError* raw = nullptr;
    GBytes* bytes = g_resources_lookup_data((std::string(kPageResourceRoot) + path).c_str(),
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, &raw);
    auto error = take_error(raw);
    if (bytes == nullptr) {
        finish_text(request, 404, "Not Found", "找不到页面文件: " + path);
        return;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string body(data, size);
    g_bytes_unref(bytes);
    finish(request, 200, "OK", content_type_for(path), std::move(body));
}

// The page states the body's length in the URL (`?n=`), so the buffer is allocated once at its full
// size; without it, or when it is wrong, the buffer grows. The stream is read on a worker so a large
// request never stalls the window.
RequestBody read_all(GInputStream* stream, size_t declared) {
    constexpr size_t kMaxDeclared = size_t{1} << 31;
    RequestBody body(declared > 0 && declared <= kMaxDeclared ? declared : size_t{64} << 10);
    if (stream == nullptr) {
        return body;
    }
    size_t filled = 0;
    for (;;) {
        if (filled == body.capacity()) {
            body.set_size(filled);
            body.grow(body.capacity() * 2);
        }
        GError* raw = nullptr;
        const gssize n =
            g_input_stream_read(stream, body.data() + filled, body.capacity() - filled, nullptr, &raw);
        take_error(raw);
        if (n <= 0) {
            break;
        }
        filled += static_cast<size_t>(n);
    }
    body.set_size(filled);
    return body;
}

size_t declared_length(const char* query) {
    if (query == nullptr || std::strncmp(query, "n=", 2) != 0) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long long n = std::strtoull(query + 2, &end, 10);
    return end != query + 2 && *end == '\0' ? static_cast<size_t>(n) : 0;
}

void answer(WebKitURISchemeRequest* request, Reply reply) {
    if (reply) {
        finish(request, 200, "OK", "application/json", std::move(*reply));
    } else {
        finish_text(request, 400, "Command Failed", std::move(reply.error()));
    }
}

void handle_bridge_request(BridgeHost* host, WebKitURISchemeRequest* request, const std::string& path,
                           size_t declared) {
    if (!from_own_page(host, request)) {
        finish_text(request, 403, "Forbidden", "拒绝访问: 只有应用自己的页面可以调用命令");
        return;
    }
    GCharPtr name(g_uri_unescape_string(path.substr(std::strlen(kIpcPrefix)).c_str(), nullptr));
    const CommandEntry* entry = name ? find_command(name.get()) : nullptr;
    if (entry == nullptr) {
        finish_text(request, 404, "Not Found", unknown_command_text(name ? name.get() : path));
        return;
    }
    g_object_ref(request);
    GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
    host->pool->submit([host, request, body_stream, entry, declared] {
        RequestBody body = read_all(body_stream, declared);
        if (body_stream != nullptr) {
            g_object_unref(body_stream);
        }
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

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<BridgeHost*>(data);
    GError* raw = nullptr;
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, &raw);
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
    g_uri_unref(uri);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Raw bytes of the asked length, to measure this scheme's answers against the picture server's.
    if (bench_commands_enabled() && path == "/bench/bytes") {
        finish(request, 200, "OK", "application/octet-stream",
               std::string(std::min(declared, kMaxBenchBytes), 'a'));
        return;
    }
    if (path.starts_with(kIpcPrefix)) {
        if (g_strcmp0(method, "POST") != 0) {
            finish_text(request, 405, "Method Not Allowed", "命令只能用 POST 调用");
            return;
        }
        handle_bridge_request(host, request, path, declared);
        return;
    }
    serve_page_file(request, path);
}

bool is_own_url(const char* uri) {
    const std::string origin = std::string(kAppOrigin) + "/";
    return uri != nullptr &&
           (std::strncmp(uri, origin.c_str(), origin.size()) == 0 || std::strcmp(uri, "about:blank") == 0);
}

// The view shows our page and nothing else: links to the web open in the user's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* target = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(target);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_url(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    GCharPtr scheme(uri != nullptr ? g_uri_parse_scheme(uri) : nullptr);
    if (scheme &&
        (g_ascii_strcasecmp(scheme.get(), "http") == 0 || g_ascii_strcasecmp(scheme.get(), "https") == 0 ||
         g_ascii_strcasecmp(scheme.get(), "mailto") == 0) &&
        webkit_navigation_action_is_user_gesture(action)) {
        GError* raw = nullptr;
        g_app_info_launch_default_for_uri(uri, nullptr, &raw);
        if (auto error = take_error(raw)) {
            g_warning("无法在浏览器中打开链接: %s", error->message);
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The microphone (voice notes) is granted to our own page only; every other request is refused.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            is_own_url(webkit_web_view_get_uri(view))) {
            webkit_permission_request_allow(request);
            return TRUE;
        }
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) && is_own_url(webkit_web_view_get_uri(view))) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    webkit_permission_request_deny(request);
    return TRUE;
}

std::string bridge_script() {
    GBytes* bytes = g_resources_lookup_data(kBridgeScriptResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) {
        g_error("the bridge script is missing from the packed resources");
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string script(data, size);
    g_bytes_unref(bytes);
    return script;
}

// Reports the page's boot mark through a message handler, so start-up can be timed without polling.
constexpr const char* kReadyObserverScript = R"(
new MutationObserver((_, observer) => {
    if (document.documentElement && document.documentElement.dataset.boot) {
        observer.disconnect();
        window.webkit.messageHandlers.vistaloomReady.postMessage(document.documentElement.dataset.boot);
    }
}).observe(document, { attributes: true, subtree: true, childList: true });
)";

void watch_for_page_ready(WebKitUserContentManager* content, std::function<void()> on_ready) {
    webkit_user_content_manager_register_script_message_handler(content, "vistaloomReady");
    auto* callback = new std::function<void()>(std::move(on_ready));
    g_signal_connect_data(
        content, "script-message-received::vistaloomReady",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
        }),
        callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        G_CONNECT_DEFAULT);
    WebKitUserScript* observer =
        webkit_user_script_new(kReadyObserverScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, observer);
    webkit_user_script_unref(observer);
}

// Nothing from the network: the page is packed into the program and pictures come from the board file,
// inline or from our own picture server on the loopback interface. That one origin is let through,
// exactly: its scheme, address and port, then the slash that ends the origin.
// (Content-blocker patterns have no alternation, hence one rule per scheme.)
std::string no_remote_content_rules(const std::string& picture_origin) {
    auto rule = [](const std::string& filter, const char* action) {
        return nlohmann::json{{"trigger", {{"url-filter", filter}}}, {"action", {{"type", action}}}};
    };
    nlohmann::json rules = nlohmann::json::array(
        {rule("^https?://", "block"), rule("^wss?://", "block"), rule("^ftp://", "block")});
    if (!picture_origin.empty()) {
        std::string pattern = "^";
        for (const char c : picture_origin) {
            if (c == '.') {
                pattern += '\\';
            }
            pattern += c;
        }
        rules.push_back(rule(pattern + "/", "ignore-previous-rules"));
    }
    return rules.dump();
}

// Whether GL can run on a GPU: Mesa reaches one through a DRM render node, NVIDIA's own driver through its
// device files. Without either, GL is rasterised on the CPU (Mesa's llvmpipe), as under Xvfb, in most
// virtual machines and in sandboxes that keep the devices out.
bool gpu_reachable() {
    // Mesa's own switch to the CPU, read as Mesa reads it.
    if (const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE")) {
        for (const char* yes : {"1", "y", "yes", "t", "true"}) {
            if (g_ascii_strcasecmp(forced, yes) == 0) {
                return false;
            }
        }
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return std::filesystem::exists("/dev/nvidia0", error);
}

std::string data_dir(const char* kind) {
    const char* base = std::strcmp(kind, "cache") == 0 ? g_get_user_cache_dir() : g_get_user_data_dir();
    GCharPtr dir(g_build_filename(base, kPackageName, "web", nullptr));
    return dir.get();
}

void load_page_after_filter(WebKitUserContentFilterStore* store, GAsyncResult* result, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    GError* raw = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(store, result, &raw);
    auto error = take_error(raw);
    if (filter != nullptr) {
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), filter);
        webkit_user_content_filter_unref(filter);
    } else {
        g_warning("无法启用远程内容拦截: %s", error_text(error.get()).c_str());
    }
    g_object_unref(store);
    webkit_web_view_load_uri(view, kPageUrl);
    g_object_unref(view);
}

} // namespace

void load_app_page(WebKitWebView* view, const std::string& picture_origin) {
    // The page loads only once the filter is in place, so not even its first requests can go out.
    GCharPtr folder(g_build_filename(data_dir("cache").c_str(), "content-filters", nullptr));
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.get());
    auto* text = new std::string(no_remote_content_rules(picture_origin));
    GBytes* rules = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, text);
    webkit_user_content_filter_store_save(store, "no-remote-content", rules, nullptr,
                                          reinterpret_cast<GAsyncReadyCallback>(load_page_after_filter),
                                          g_object_ref(view));
    g_bytes_unref(rules);
}

void WebViewEventSink::emit(const std::string& name, const std::string& payload_json) {
    // JSON is JavaScript, except for two line separators that older parsers reject inside strings.
    std::string payload;
    payload.reserve(payload_json.size());
    for (size_t i = 0; i < payload_json.size(); ++i) {
        if (payload_json.compare(i, 3, "\xE2\x80\xA8") == 0) {
            payload += "\\u2028";
            i += 2;
        } else if (payload_json.compare(i, 3, "\xE2\x80\xA9") == 0) {
            payload += "\\u2029";
            i += 2;
        } else {
            payload += payload_json[i];
        }
    }
    std::string script = "window.__VISTALOOM__ && window.__VISTALOOM__.__dispatch(" +
                         nlohmann::json(name).dump() + ", " + payload + ");";
    run_on_main([this, script = std::move(script)] {
        if (m_view != nullptr) {
            webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    });
}

WebKitWebView* create_web_view(const WebViewOptions& options, CommandContext& context, TaskPool& pool) {
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir("data").c_str(),
                                        "base-cache-directory", data_dir("cache").c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
    }

    auto* host = new BridgeHost{&context, &pool};
    webkit_web_context_register_uri_scheme(web_context, kAppScheme, on_scheme_request, host, nullptr);
    // Secure and CORS-enabled so fetch and ES modules work; registering it as local breaks module loading.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script();
    // Only our own page gets the bridge; any other document that ends up in the view does not.
    const gchar* const own_pages[] = {"vistaloom://app/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    if (options.on_page_ready) {
        watch_for_page_ready(content, options.on_page_ready);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, g_getenv("VISTALOOM_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Start-up without a GPU (Xvfb, fresh home): the window at 0.15 s, the page ready at 0.45 s, and the home
    // view on screen only at 2-2.5 s. The gap was the first frame on WebKit's GL path, where llvmpipe
    // compiles each of the hundred-odd shaders it needs with LLVM (still 0.3-0.5 s on later starts, from
    // Mesa's shader cache); canvas frames cost 5-7 times as much as painted in software. WebKit's software
    // painting shows the home view in the frame after the page is ready.
    if (!gpu_reachable()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context); // the view keeps it
    host->view = view;

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    return view;
}

} // namespace vistaloom
