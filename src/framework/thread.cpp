/*
 * Moves work onto the UI thread through GLib's default main loop context and counts what has not
 * finished. `post` boxes a function and raises the count, `run_posted` runs it and lowers the
 * count, and `post_and_wait` blocks on top of `post`. `mark_ui_thread` must come before other
 * threads call in, because `g_ui_thread` is a plain variable.
 */
#include "framework/thread.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <glib.h>

namespace app_lib::framework {

namespace {
std::thread::id g_ui_thread;
std::atomic<std::size_t> g_waiting_posts {0};

gboolean run_posted(gpointer data)
{
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
    (*fn)();
    g_waiting_posts.fetch_sub(1, std::memory_order_release);
    return G_SOURCE_REMOVE;
}
}

void mark_ui_thread()
{
    g_ui_thread = std::this_thread::get_id();
}

bool is_ui_thread()
{
    return std::this_thread::get_id() == g_ui_thread;
}

void post(std::function<void()> fn)
{
    auto boxed = std::make_unique<std::function<void()>>(std::move(fn));
    // Counted before it is queued; otherwise `run_posted` could subtract first and wrap the
    // unsigned count.
    g_waiting_posts.fetch_add(1, std::memory_order_acq_rel);
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, boxed.release(), nullptr); // run_posted owns it
}

bool posts_waiting()
{
    return g_waiting_posts.load(std::memory_order_acquire) != 0;
}

void post_and_wait(const std::function<void()>& fn)
{
    if (is_ui_thread()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        fn();
        std::lock_guard lock(m);
        done = true;
        // Notified under the lock, so the waiter cannot return and destroy `cv` during this call.
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

}
