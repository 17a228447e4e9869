/*
 * Connects two WebKit view signals that keep the view on the app's own origin and gate device
 * permissions. Only own-origin URLs and about:blank are loaded in place. Other http, https and
 * mailto links from a user gesture go to the desktop's default handler. Every other navigation is
 * ignored. Permission requests are denied unless they ask for audio-only capture or device info
 * while the view shows an own-origin URL.
 */
#include "shell/platform/view_policy.h"

#include "shell/app_identity.h"
#include "shell/platform/gobject_ptr.h"

#include <gio/gio.h>

#include <cstring>
#include <string>

namespace vistaloom {

namespace {

// Matches the origin followed by '/', so the bare origin without a slash does not count.
// about:blank must match exactly, and a null uri never matches.
bool is_own_url(const char* uri) {
    const std::string origin = std::string(kAppOrigin) + "/";
    return uri != nullptr &&
           (std::strncmp(uri, origin.c_str(), origin.size()) == 0 || std::strcmp(uri, "about:blank") == 0);
}

// The view shows our page and nothing else: links to the web open in the user's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // Returning FALSE leaves response decisions to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* target = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(target);
    // New-window requests never load in place, even for our own URLs; they fall through to the
    // launch-or-ignore path.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_url(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // g_uri_parse_scheme gives null for a string without a valid scheme, which skips the launch.
    GCharPtr scheme(uri != nullptr ? g_uri_parse_scheme(uri) : nullptr);
    // Only a user gesture opens the browser, so a script-driven jump to the web is simply dropped.
    if (scheme &&
        (g_ascii_strcasecmp(scheme.get(), "http") == 0 || g_ascii_strcasecmp(scheme.get(), "https") == 0 ||
         g_ascii_strcasecmp(scheme.get(), "mailto") == 0) &&
        webkit_navigation_action_is_user_gesture(action)) {
        GError* raw = nullptr;
        g_app_info_launch_default_for_uri(uri, nullptr, &raw);
        // A failed launch is only logged; the decision is ignored either way.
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
        // A request for both audio and video is denied, as is audio for a view whose current URI
        // is not ours.
        if (webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            is_own_url(webkit_web_view_get_uri(view))) {
            webkit_permission_request_allow(request);
            return TRUE;
        }
    }
    // Device-info requests are allowed under the same own-page condition.
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) && is_own_url(webkit_web_view_get_uri(view))) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    // Returning TRUE marks the request handled, so WebKit's default handling does not run.
    webkit_permission_request_deny(request);
    return TRUE;
}

} // namespace

void connect_view_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

} // namespace vistaloom
