#pragma once
// The UI thread: the thread that runs the GTK main loop. Every GTK and WebKit call happens there.

#include <functional>
#include <memory>

namespace app_lib::framework {

// Marks the calling thread as the UI thread. Called once by the App before the loop runs.
void mark_ui_thread();
[[nodiscard]] bool is_ui_thread();

// Any thread: runs `fn` on the UI thread later, in posting order.
void post(std::function<void()> fn);
// Any thread: whether something posted has not run yet (it may have started). An answer handed
// to the page ahead of the queue would overtake it.
[[nodiscard]] bool posts_waiting();
// Any thread: runs `fn` on the UI thread and waits for it; inline when already on the UI thread.
void post_and_wait(const std::function<void()>& fn);

// A shared owner of an object of the UI thread that other threads hold too (a call's answer in
// flight): whoever lets go last, `release` runs on the UI thread. GTK's, WebKit's and
// JavaScriptCore's objects must be finalized there: JavaScriptCore's GLib wrappers keep caches
// without a lock, which the UI thread reads for every message.
template <class T, class Release> std::shared_ptr<T> ui_owned(T* object, Release release)
{
    return std::shared_ptr<T>(object, [release](T* p) {
        if (!p)
            return;
        if (is_ui_thread())
            release(p);
        else
            post([release, p] { release(p); });
    });
}

}
