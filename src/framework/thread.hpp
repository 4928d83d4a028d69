#pragma once
// The UI thread: the thread that runs the GTK main loop. Every GTK and WebKit call happens there.

#include <functional>

namespace app_lib::framework {

// Marks the calling thread as the UI thread. Called once by the App before the loop runs.
void mark_ui_thread();
[[nodiscard]] bool is_ui_thread();

// Any thread: runs `fn` on the UI thread later, in posting order.
void post(std::function<void()> fn);
// Any thread: runs `fn` on the UI thread and waits for it; inline when already on the UI thread.
void post_and_wait(const std::function<void()>& fn);

}
