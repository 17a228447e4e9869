/*
 * Routes each way of closing the main window (close button, the win.close and app.quit actions,
 * SIGTERM and SIGINT, the session's query-end) into request(), which asks the page over WebKit
 * first; the view's own close signal goes straight to close_now(). A user question and a forced
 * question are kept apart, each tagged with a fresh serial that its timers and asynchronous calls
 * carry, so a handler whose serial no longer matches is dropped. "stay" frees the slot; any other
 * answer, a failure or a forced timeout closes, while a late user question is waited on as long as
 * the page still runs a probe script. close_now() is final: it marks the closer closed, cancels
 * both questions, drops the logout inhibitor, destroys the window and quits.
 */
#include "shell/platform/window_close.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace vistaloom {

namespace {

// The page's half of closing. Returning the promise lets WebKit wait for the page's saves. The flag is
// written into the body: WebKit refuses booleans among a call's arguments (numbers, strings and
// dictionaries only).
constexpr const char* kPrepareCloseBody =
    R"(return await (window.vistaloomPrepareClose ? window.vistaloomPrepareClose(interactive) : "close");)";

// For true the script is "const interactive = true;", a newline and the body, so the page function
// reads the flag as a local constant.
std::string prepare_close_script(bool interactive) {
    return std::string("const interactive = ") + (interactive ? "true" : "false") + ";\n" + kPrepareCloseBody;
}

// A page that is waiting on the user still runs scripts at once; one that does not within this time is
// taken as hung.
constexpr std::chrono::milliseconds kProbeLimit{5000};

// Whole seconds print as seconds, anything else as milliseconds: 5000 gives "5 s", 1500 gives
// "1500 ms", 0 gives "0 s".
std::string describe(std::chrono::milliseconds span) {
    const long long ms = span.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

// What a timer or an asynchronous call hands back: which question it belonged to.
struct WindowCloser::Callback {
    WindowCloser* closer;
    // The question's serial when this was made; question_for drops the handler once neither slot
    // still holds it.
    std::uint64_t serial;

    // Destroy-notify of the timeout sources: GLib runs it when a timer is removed or returns
    // G_SOURCE_REMOVE, so each timer owns its Callback, while ready handlers free theirs
    // themselves.
    static void free(gpointer data) { delete static_cast<Callback*>(data); }

    static void answer_ready(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
        GError* raw = nullptr;
        GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        auto error = take_error(raw);
        // Cancellation comes from forget(), which already cleared the question, so a cancelled
        // call reports nothing and never reaches the closer.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return;
        }
        callback->closer->on_answer(callback->serial, value.get(), error.get());
    }

    static gboolean answer_timeout(gpointer data) {
        auto* callback = static_cast<Callback*>(data);
        callback->closer->on_answer_timeout(callback->serial);
        return G_SOURCE_REMOVE;
    }

    static void probe_ready(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
        GError* raw = nullptr;
        GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        auto error = take_error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return;
        }
        // The probe script is "0", so any value means the page still runs scripts; a null value
        // from an error counts as no response.
        callback->closer->on_probe(callback->serial, value != nullptr);
    }

    static gboolean probe_timeout(gpointer data) {
        auto* callback = static_cast<Callback*>(data);
        if (Question* question = callback->closer->question_for(callback->serial)) {
            // Cleared first because this source ends on return anyway; on_probe would otherwise
            // remove the source that is firing.
            question->probe_timer = 0;
            callback->closer->on_probe(callback->serial, false);
        }
        return G_SOURCE_REMOVE;
    }
};

WindowCloser::~WindowCloser() {
    for (guint& source : m_signal_sources) {
        if (source != 0) {
            g_source_remove(source);
        }
    }
    // The application may be gone by now, so a logout inhibitor is left to die with the process.
    m_inhibit_cookie = 0;
    // Cancels pending calls so their handlers return early; with the cookie already 0, end_inhibit
    // only clears it.
    forget(m_user_question);
    forget(m_forced_question);
}

void WindowCloser::install(GtkApplication* application) {
    m_application = application;

    GActionEntry quit{};
    quit.name = "quit";
    quit.activate = +[](GSimpleAction*, GVariant*, gpointer self) {
        static_cast<WindowCloser*>(self)->request(CloseCause::User);
    };
    g_action_map_add_action_entries(G_ACTION_MAP(application), &quit, 1, this);
    const gchar* const quit_keys[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(application, "app.quit", quit_keys);
    const gchar* const close_keys[] = {"<Control>w", nullptr};
    gtk_application_set_accels_for_action(application, "win.close", close_keys);

    // A terminal's Ctrl+C and a system shutdown's SIGTERM get the same last save as the close button.
    const auto on_signal = +[](gpointer self) -> gboolean {
        static_cast<WindowCloser*>(self)->request(CloseCause::Signal);
        // Staying installed lets a second signal reach request, which then closes at once if the
        // page is still finishing the first.
        return G_SOURCE_CONTINUE;
    };
    m_signal_sources[0] = g_unix_signal_add(SIGTERM, on_signal, this);
    m_signal_sources[1] = g_unix_signal_add(SIGINT, on_signal, this);

    // With a session manager the logout waits (query-end + inhibitor) while the page saves.
    g_object_set(application, "register-session", TRUE, nullptr);
    g_signal_connect(application, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                         static_cast<WindowCloser*>(self)->request(CloseCause::SessionEnd);
                     }),
                     this);
}

void WindowCloser::attach(GtkWindow* window, WebKitWebView* view) {
    m_window = window;
    m_view = view;
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<WindowCloser*>(self)->request(CloseCause::User);
                         return TRUE; // the window stays until the page agrees
                     }),
                     this);
    // Afterwards request finds no view and closes at once, and close_now does not destroy the
    // window again.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* closer = static_cast<WindowCloser*>(self);
                         closer->m_window = nullptr;
                         closer->m_view = nullptr;
                     }),
                     this);

    GActionEntry close{};
    close.name = "close";
    close.activate = +[](GSimpleAction*, GVariant*, gpointer self) {
        static_cast<WindowCloser*>(self)->request(CloseCause::User);
    };
    g_action_map_add_action_entries(G_ACTION_MAP(window), &close, 1, this);

    // The view asks to be closed when a WebDriver session ends: that one goes at once.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<WindowCloser*>(self)->close_now();
                     }),
                     this);
}

void WindowCloser::request(CloseCause cause) {
    // m_closed is never reset, so once closed every request is dropped.
    if (m_closed) {
        return;
    }
    if (m_view == nullptr) {
        close_now(); // no page to ask
        return;
    }
    if (cause == CloseCause::User) {
        // The page may be showing its question about this very close, or already finishing for good.
        if (m_user_question.serial == 0 && m_forced_question.serial == 0) {
            ask(m_user_question, true);
        }
        return;
    }
    if (cause == CloseCause::SessionEnd) {
        inhibit_logout();
    }
    // A repeated query-end just returns; a second SIGTERM or SIGINT gives up on the page.
    if (m_forced_question.serial != 0) {
        if (cause == CloseCause::Signal) {
            std::fprintf(stderr,
                         "VistaLoom: a second signal while the page was finishing; closing without it\n");
            close_now();
        }
        return;
    }
    // Sent even while the user's question is open: the page settles that question with this one.
    ask(m_forced_question, false);
}

void WindowCloser::close_now() {
    if (m_closed) {
        return;
    }
    // Set first so requests raised while the window is destroyed, and handlers still on their way,
    // find the closer closed.
    m_closed = true;
    forget(m_user_question);
    forget(m_forced_question);
    end_inhibit();
    if (m_window != nullptr) {
        // This emits destroy, whose handler clears m_window and m_view.
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
    if (m_application != nullptr) {
        g_application_quit(G_APPLICATION(m_application));
    }
}

void WindowCloser::ask(Question& question, bool interactive) {
    // Pre-increment keeps serials above 0, which marks a free slot, and never reuses one, so a
    // forgotten question's handler cannot match a newer question.
    question.serial = ++m_last_serial;
    question.interactive = interactive;
    question.reported_waiting = false;
    // One cancellable per question covers both the answer call and any probe made later under it.
    question.cancellable.reset(g_cancellable_new());

    const std::string script = prepare_close_script(interactive);
    webkit_web_view_call_async_javascript_function(m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                   question.cancellable.get(), Callback::answer_ready,
                                                   new Callback{this, question.serial});
    question.answer_timer =
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(m_answer_timeout.count()),
                           Callback::answer_timeout, new Callback{this, question.serial}, Callback::free);
}

// Leaves the slot free; on a free slot it does nothing, so close_now and the destructor may both
// call it.
void WindowCloser::forget(Question& question) {
    if (question.answer_timer != 0) {
        g_source_remove(question.answer_timer);
        question.answer_timer = 0;
    }
    if (question.probe_timer != 0) {
        g_source_remove(question.probe_timer);
        question.probe_timer = 0;
    }
    if (question.cancellable) {
        g_cancellable_cancel(question.cancellable.get());
        question.cancellable.reset();
    }
    // The logout inhibitor belongs to a forced close, so only forgetting an open forced question
    // releases it.
    if (question.serial != 0 && &question == &m_forced_question) {
        end_inhibit();
    }
    question.serial = 0;
}

WindowCloser::Question* WindowCloser::question_for(std::uint64_t serial) {
    if (serial == 0 || m_closed) {
        return nullptr;
    }
    if (m_user_question.serial == serial) {
        return &m_user_question;
    }
    if (m_forced_question.serial == serial) {
        return &m_forced_question;
    }
    return nullptr;
}

void WindowCloser::on_answer(std::uint64_t serial, JSCValue* value, const GError* error) {
    Question* question = question_for(serial);
    if (question == nullptr) {
        return;
    }
    if (value == nullptr) {
        std::fprintf(stderr, "VistaLoom: the page could not answer the close request (%s); closing\n",
                     error != nullptr ? error->message : "no answer");
        close_now();
        return;
    }
    // A page without window.vistaloomPrepareClose gets "close" from the script itself.
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        if (g_strcmp0(text.get(), "close") == 0) {
            close_now();
            return;
        }
        if (g_strcmp0(text.get(), "stay") == 0) {
            // On the forced question this also releases the inhibitor and the window stays even
            // for a signal; a later signal asks again.
            forget(*question); // a later request starts anew
            return;
        }
    }
    // Any other answer, such as true, another string or undefined, is logged and closes; the
    // fallback text covers a null JSON conversion.
    GCharPtr shown(jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_json(value, 0));
    std::fprintf(stderr, "VistaLoom: the page answered the close request with %s; closing\n",
                 shown ? shown.get() : "a value that is not text");
    close_now();
}

void WindowCloser::on_answer_timeout(std::uint64_t serial) {
    Question* question = question_for(serial);
    if (question == nullptr) {
        return;
    }
    // The firing source ends on return, so the slot is cleared now and forget will not remove it
    // again.
    question->answer_timer = 0;
    if (!question->interactive) {
        std::fprintf(stderr, "VistaLoom: the page did not answer the close request within %s; closing\n",
                     describe(m_answer_timeout).c_str());
        close_now();
        return;
    }
    // The page may be asking the user whether to save; closing then would lose what it asks about.
    webkit_web_view_evaluate_javascript(m_view, "0", -1, nullptr, nullptr, question->cancellable.get(),
                                        Callback::probe_ready, new Callback{this, serial});
    question->probe_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::min(m_answer_timeout, kProbeLimit).count()),
        Callback::probe_timeout, new Callback{this, serial}, Callback::free);
}

void WindowCloser::on_probe(std::uint64_t serial, bool responded) {
    Question* question = question_for(serial);
    if (question == nullptr) {
        return;
    }
    if (question->probe_timer != 0) {
        g_source_remove(question->probe_timer);
        question->probe_timer = 0;
    }
    if (!responded) {
        std::fprintf(stderr,
                     "VistaLoom: the page did not answer the close request within %s and does not respond; "
                     "closing\n",
                     describe(m_answer_timeout).c_str());
        close_now();
        return;
    }
    if (!question->reported_waiting) {
        question->reported_waiting = true;
        std::fprintf(stderr,
                     "VistaLoom: the page has not answered the close request within %s but still responds; "
                     "waiting\n",
                     describe(m_answer_timeout).c_str());
    }
    // With a 10 s timeout the page is probed again at 20 s, 30 s and so on, for as long as it
    // keeps responding.
    question->answer_timer =
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(m_answer_timeout.count()),
                           Callback::answer_timeout, new Callback{this, serial}, Callback::free);
}

void WindowCloser::inhibit_logout() {
    // gtk_application_inhibit returns 0 when it fails, so a later query-end tries again.
    if (m_inhibit_cookie == 0 && m_application != nullptr) {
        m_inhibit_cookie =
            gtk_application_inhibit(m_application, m_window, GTK_APPLICATION_INHIBIT_LOGOUT, "正在保存更改");
    }
}

void WindowCloser::end_inhibit() {
    if (m_inhibit_cookie != 0 && m_application != nullptr) {
        gtk_application_uninhibit(m_application, m_inhibit_cookie);
    }
    m_inhibit_cookie = 0;
}

} // namespace vistaloom
