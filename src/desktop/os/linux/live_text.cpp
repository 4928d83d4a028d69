/*
 * Keeps a process-wide flag that guard sets once and started reads from any thread.
 */
#include "desktop/os/live_text.hpp"

#include <atomic>
#include <mutex>

namespace app_lib::desktop::os::live_text {

namespace {
std::once_flag g_once;
std::atomic<bool> g_started {false};
}

void guard()
{
    std::call_once(g_once, [] { g_started.store(true); });
}

bool started()
{
    return g_started.load();
}

}
