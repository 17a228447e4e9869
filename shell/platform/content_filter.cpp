/*
 * Keeps remote content out of the view. A content-blocker rule list is built as JSON and compiled
 * asynchronously into a filter store. Only when compiling finishes is the filter added and the
 * page loaded. The view is referenced until that callback, which also releases the store. If
 * compiling fails, a warning is logged and the page loads without the filter.
 */
#include "shell/platform/content_filter.h"

#include "shell/app_identity.h"
#include "shell/platform/gobject_ptr.h"

#include <nlohmann/json.hpp>

namespace vistaloom {

namespace {

// That one picture origin is let through, exactly: its scheme, address and port, then the slash that
// ends the origin. (Content-blocker patterns have no alternation, hence one rule per scheme.)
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
        // This rule comes after the block rules, so it overrides them for that one origin only.
        rules.push_back(rule(pattern + "/", "ignore-previous-rules"));
    }
    return rules.dump();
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

void load_behind_content_filter(WebKitWebView* view, const std::string& store_folder,
                                const std::string& picture_origin) {
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
    // The rule text lives on the heap and is deleted by the GBytes' free function, so it stays
    // valid for as long as the bytes do.
    auto* text = new std::string(no_remote_content_rules(picture_origin));
    GBytes* rules = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, text);
    // The reference taken here on the view is released at the end of load_page_after_filter.
    webkit_user_content_filter_store_save(store, "no-remote-content", rules, nullptr,
                                          reinterpret_cast<GAsyncReadyCallback>(load_page_after_filter),
                                          g_object_ref(view));
    g_bytes_unref(rules);
}

} // namespace vistaloom
