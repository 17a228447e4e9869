#include "shell/platform/web_view.h"

#include "shell/app_identity.h"
#include "shell/platform/command_bridge.h"
#include "shell/platform/content_filter.h"
#include "shell/platform/file_drop.h"
#include "shell/platform/gobject_ptr.h"
#include "shell/platform/page_scheme.h"
#include "shell/platform/ready_probe.h"
#include "shell/platform/view_policy.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace vistaloom {

namespace {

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

// WebKit's automation session grants every microphone request itself, before the view's
// permission-request signal could refuse it; a test of the refused path gets the refusal WebKit gives
// for a denied permission from this script instead.
void add_microphone_refusal(WebKitUserContentManager* content) {
    static constexpr const char* kRefusal = R"js(
        if (typeof MediaDevices === "function") {
            Object.defineProperty(MediaDevices.prototype, "getUserMedia", {
                configurable: true,
                writable: true,
                value: () => Promise.reject(new DOMException(
                    "The request is not allowed by the user agent or the platform in the current context.",
                    "NotAllowedError")),
            });
        }
    )js";
    const gchar* const own_pages[] = {"vistaloom://app/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(kRefusal, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

std::string data_dir(const char* kind) {
    const char* base = std::strcmp(kind, "cache") == 0 ? g_get_user_cache_dir() : g_get_user_data_dir();
    GCharPtr dir(g_build_filename(base, kPackageName, "web", nullptr));
    return dir.get();
}

} // namespace

void load_app_page(WebKitWebView* view, const std::string& picture_origin) {
    GCharPtr folder(g_build_filename(data_dir("cache").c_str(), "content-filters", nullptr));
    load_behind_content_filter(view, folder.get(), picture_origin);
}

WebKitWebView* create_web_view(const WebViewOptions& options, CommandContext& context, TaskPool& pool) {
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir("data").c_str(),
                                        "base-cache-directory", data_dir("cache").c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The page's process runs in WebKit's sandbox (bubblewrap namespaces and a seccomp filter), set before
    // any web process starts: it needs no file of the user's, as every file reaches it through the shell's
    // commands, the custom scheme or the picture server (whose connections the network process, outside
    // the sandbox, makes), and it loads no extension of ours.
    webkit_web_context_set_sandbox_enabled(web_context, TRUE);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
    }

    auto* bridge = new CommandBridge{&context, &pool};
    register_page_scheme(web_context, *bridge);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_bridge_script(content);
    if (options.refuse_microphone) {
        add_microphone_refusal(content);
    }
    if (options.on_page_ready) {
        watch_for_page_ready(content, options.on_page_ready);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, g_getenv("VISTALOOM_DEVTOOLS") != nullptr);
    // Voice notes: capture from the microphone (GStreamer through the sound server), the audio graph
    // that meters and collects the samples, and the audio element that plays them back.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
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
    bridge->view = view;

    // The view's own signals, one concern each; what they report to the page goes through context.events.
    connect_view_policy(view);
    connect_file_drop(view, context);
    return view;
}

} // namespace vistaloom
