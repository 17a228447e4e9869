#pragma once

#include "shell/platform/gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>

namespace vistaloom {

/// Who asks the window to close. The user's requests may wait on a question the page asks; a signal or
/// the end of the session only lets the page finish its saves.
enum class CloseCause { User, Signal, SessionEnd };

/// Holds every request to close the main window until the page has finished its saves and agreed, then
/// destroys the window and quits the application.
///
/// The page is asked through `window.vistaloomPrepareClose(interactive)`, which answers "close" or
/// "stay"; a page without it, or one that fails, lets the window close. A page that has not answered
/// after `answer_timeout` is closed unless it is a user's request and the page still responds (it may be
/// waiting on the user).
class WindowCloser {
public:
    explicit WindowCloser(std::chrono::milliseconds answer_timeout) : m_answer_timeout(answer_timeout) {}
    ~WindowCloser();
    WindowCloser(const WindowCloser&) = delete;
    WindowCloser& operator=(const WindowCloser&) = delete;

    /// Adds the quit action (Ctrl+Q), SIGTERM and SIGINT, and the session's end. Call before the
    /// application registers.
    void install(GtkApplication* application);

    /// Takes over the close requests of the main window: its close button and Ctrl+W.
    void attach(GtkWindow* window, WebKitWebView* view);

    void request(CloseCause cause);

    /// Destroys the window and quits without asking the page.
    void close_now();

private:
    // One open question to the page; serial 0 when none is open.
    struct Question {
        std::uint64_t serial = 0;
        bool interactive = false;
        guint answer_timer = 0;
        guint probe_timer = 0;
        bool reported_waiting = false;
        GObjectPtr<GCancellable> cancellable;
    };
    struct Callback;

    void ask(Question& question, bool interactive);
    void forget(Question& question);
    Question* question_for(std::uint64_t serial);
    void on_answer(std::uint64_t serial, JSCValue* value, const GError* error);
    void on_answer_timeout(std::uint64_t serial);
    void on_probe(std::uint64_t serial, bool responded);
    void inhibit_logout();
    void end_inhibit();

    std::chrono::milliseconds m_answer_timeout;
    GtkApplication* m_application = nullptr;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    Question m_user_question;   // the close button, Ctrl+W, Ctrl+Q
    Question m_forced_question; // a signal or the end of the session
    std::uint64_t m_last_serial = 0;
    guint m_inhibit_cookie = 0;
    guint m_signal_sources[2] = {0, 0};
    bool m_closed = false;
};

} // namespace vistaloom
