/*
 * Injects an observer into the top frame at document start. The observer posts the root element's
 * data-boot value once it appears, and that message is routed to a C++ callback.
 */
#include "shell/platform/ready_probe.h"

namespace vistaloom {

namespace {

// Watches attributes and children across the whole document and disconnects after the first
// sighting, so one page load posts one message at most.
constexpr const char* kReadyObserverScript = R"(
new MutationObserver((_, observer) => {
    if (document.documentElement && document.documentElement.dataset.boot) {
        observer.disconnect();
        window.webkit.messageHandlers.vistaloomReady.postMessage(document.documentElement.dataset.boot);
    }
}).observe(document, { attributes: true, subtree: true, childList: true });
)";

} // namespace

void watch_for_page_ready(WebKitUserContentManager* content, std::function<void()> on_ready) {
    webkit_user_content_manager_register_script_message_handler(content, "vistaloomReady");
    // Moved to the heap so the signal handler can carry it; the connection's destroy notify
    // deletes it when the handler is disconnected.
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
    // The manager keeps its own reference after add_script, so this one is dropped.
    webkit_user_script_unref(observer);
}

} // namespace vistaloom
