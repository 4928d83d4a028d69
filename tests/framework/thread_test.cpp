// The UI thread's shared owner: whoever lets go last, the release runs on the UI thread.

#include <gtest/gtest.h>

#include <thread>

#include <glib.h>

#include "framework/thread.hpp"

using namespace app_lib::framework;

namespace {

struct Released {
    int count = 0;
    std::thread::id on;
};

// Runs what was posted to the UI thread (this test's thread) until nothing is left.
void run_posted()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

}

TEST(UiOwned, TheLastOwnerOnAWorkerHandsTheReleaseToTheUiThread)
{
    mark_ui_thread();
    Released released;
    auto release = [&released](Released* r) {
        ++r->count;
        r->on = std::this_thread::get_id();
    };
    auto owner = ui_owned(&released, release);
    auto copy = owner;
    owner.reset();
    std::thread([held = std::move(copy)]() mutable { held.reset(); }).join();
    EXPECT_EQ(released.count, 0) << "released on the worker";
    run_posted();
    EXPECT_EQ(released.count, 1);
    EXPECT_EQ(released.on, std::this_thread::get_id());
}

TEST(UiOwned, TheLastOwnerOnTheUiThreadReleasesAtOnce)
{
    mark_ui_thread();
    Released released;
    auto owner = ui_owned(&released, [](Released* r) {
        ++r->count;
        r->on = std::this_thread::get_id();
    });
    auto copy = owner;
    std::thread([held = std::move(copy)]() mutable { held.reset(); }).join();
    EXPECT_EQ(released.count, 0) << "the UI thread still holds it";
    owner.reset();
    EXPECT_EQ(released.count, 1);
    EXPECT_EQ(released.on, std::this_thread::get_id());
}
