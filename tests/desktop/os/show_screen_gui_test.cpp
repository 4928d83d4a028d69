// Screen mode on real windows: a hidden window is on no screen and is left as it was; a shown
// one is switched on and off.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "desktop/os/show_screen.hpp"
#include "support/live_app.hpp"
#include "support/packed_assets.hpp"

namespace {

using namespace app_lib::framework;
namespace os = app_lib::desktop::os::show_screen;

TEST(ShowScreen, AHiddenWindowIsOnNoScreenAndAShownOneSwitches)
{
    varzo_test::PackedAssets assets {{{"index.html", "<!doctype html><title>s</title>screen"}}};
    std::vector<varzo_test::Step> steps;
    steps.push_back([](App& app, auto next) {
        // Shown once, then hidden (as main is when closed to the tray): realized, not mapped.
        gtk_widget_hide(GTK_WIDGET(app.window("win-1")->native()));
        varzo_test::after(200, next);
    });
    steps.push_back([](App& app, auto next) {
        auto on = os::show_screen(*app.window("win-1"), true);
        ASSERT_FALSE(on);
        EXPECT_EQ(on.error(), os::kNoScreen);
        // Nothing was kept for it: turning it off is a no-op, and it stays hidden.
        EXPECT_TRUE(os::show_screen(*app.window("win-1"), false));
        auto* native = GTK_WIDGET(app.window("win-1")->native());
        EXPECT_FALSE(gtk_widget_get_mapped(native));
        // A shown window: on, on again (no change), off. (Under Xvfb no window manager applies the
        // full-screen state, so only the answers are checked here.)
        EXPECT_TRUE(os::show_screen(*app.window("main"), true));
        EXPECT_TRUE(os::show_screen(*app.window("main"), true));
        EXPECT_TRUE(os::show_screen(*app.window("main"), false));
        next();
    });
    varzo_test::run_app(
        assets.table(), {varzo_test::window_def("main"), varzo_test::window_def("win-1")},
        [](IpcRequest&&, Responder&& r) { r.reject("none"); }, std::move(steps));
}

}
