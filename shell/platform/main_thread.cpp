/*
 * Hands closures to the default GLib main context, optionally blocking the caller until one has
 * run.
 */
#include "shell/platform/main_thread.h"

#include <glib.h>

#include <future>

namespace vistaloom {

void run_on_main(std::move_only_function<void()> fn) {
    // Boxed on the heap because GLib carries only a pointer; the destroy notify frees it.
    auto* heap = new std::move_only_function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::move_only_function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
}

void run_on_main_and_wait(std::move_only_function<void()> fn) {
    std::promise<void> done;
    auto finished = done.get_future();
    run_on_main([&] {
        fn();
        done.set_value();
    });
    // The by-reference captures stay valid because this frame waits until fn has run.
    finished.wait();
}

} // namespace vistaloom
