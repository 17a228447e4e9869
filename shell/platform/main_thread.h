#pragma once

#include <functional>

namespace vistaloom {

/// Runs `fn` on the GTK main thread (at once when already there). GTK and WebKit are only ever called
/// from the main thread; workers hand their results over through this.
void run_on_main(std::move_only_function<void()> fn);

/// Like run_on_main, but waits until `fn` has run. Never call it from the main thread itself.
void run_on_main_and_wait(std::move_only_function<void()> fn);

} // namespace vistaloom
