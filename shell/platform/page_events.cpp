/*
 * Turns an event into a JavaScript call on the page's bridge object and evaluates it on the main
 * thread.
 */
#include "shell/platform/page_events.h"

#include "shell/platform/main_thread.h"

#include <nlohmann/json.hpp>

namespace vistaloom {

void WebViewEventSink::emit(const std::string& name, const std::string& payload_json) {
    // JSON is JavaScript, except for two line separators that older parsers reject inside strings.
    std::string payload;
    payload.reserve(payload_json.size());
    // Each three-byte separator becomes six escape characters, and i skips its two continuation
    // bytes. The payload keeps the same JSON value.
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
    // The JSON-encoded name forms a quoted string literal. The guard makes the call do nothing
    // until the page has defined the bridge.
    std::string script = "window.__VISTALOOM__ && window.__VISTALOOM__.__dispatch(" +
                         nlohmann::json(name).dump() + ", " + payload + ");";
    run_on_main([this, script = std::move(script)] {
        // m_view is read on the main thread, so a null view drops the event.
        if (m_view != nullptr) {
            webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    });
}

} // namespace vistaloom
