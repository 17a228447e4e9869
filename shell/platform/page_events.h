#pragma once
// Events from the shell to the page (files opened from outside, and whatever else the desktop reports).

#include "shell/services.h"

#include <webkit2/webkit2.h>

#include <string>

namespace vistaloom {

/// Sends events to the page through the injected bridge. Safe to call from any thread.
class WebViewEventSink final : public EventSink {
public:
    void set_view(WebKitWebView* view) { m_view = view; }
    void emit(const std::string& name, const std::string& payload_json) override;

private:
    WebKitWebView* m_view = nullptr;
};

} // namespace vistaloom
