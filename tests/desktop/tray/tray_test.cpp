/*
 * Drives the tray actions and the window hiding they interact with against a fake app, which
 * records window requests, emitted events and exit codes. Delayed steps get short limits, and the
 * tests pump the loop past them before they look at the records.
 */
#include <gtest/gtest.h>

#include "desktop/app_windows/fake_app.hpp"
#include "desktop/os/window.hpp"
#include "desktop/tray/tray.hpp"

namespace tray = app_lib::desktop::tray;
using namespace std::chrono_literals;

TEST(Tray, LabelsByLanguage)
{
    struct Case {
        const char* language;
        const char* open;
        const char* quit;
    };
    // French and the empty string have no labels of their own and get the English ones.
    for (auto c : {Case {"zh", "打开 Varzo", "退出 Varzo"}, Case {"de", "Varzo öffnen", "Varzo beenden"},
             Case {"en", "Open Varzo", "Quit Varzo"}, Case {"fr", "Open Varzo", "Quit Varzo"},
             Case {"", "Open Varzo", "Quit Varzo"}}) {
        auto labels = tray::labels_for(c.language);
        EXPECT_EQ(labels.open, c.open) << c.language;
        EXPECT_EQ(labels.quit, c.quit) << c.language;
    }
}

TEST(Tray, ShowBringsMainBackAndCancelsAPendingHide)
{
    varzo_test::FakeApp app;
    auto& main = app.add("main");
    main.fullscreen = true;
    // In full screen the window is first asked to leave it and the hide is put off, so only
    // "unfullscreen" is recorded so far.
    app_lib::desktop::os::hide_window(app, main, 100ms);
    EXPECT_EQ(main.requests, (std::vector<std::string> {"unfullscreen"}));
    tray::show(app);
    // Pumps well past the 100 ms of the pending hide; if show had not cancelled it, a "hide" would
    // end the list.
    varzo_test::pump_for(400ms);
    EXPECT_EQ(main.requests, (std::vector<std::string> {"unfullscreen", "unminimize", "show", "focus"}));
    EXPECT_TRUE(main.visible);
}

TEST(Tray, HideOutsideFullScreenIsImmediateAndOnlyTheLastDelayedHideActs)
{
    varzo_test::FakeApp app;
    auto& main = app.add("main");
    // Outside full screen the request is made within the call, so no pumping is needed before the
    // check.
    app_lib::desktop::os::hide_window(app, main);
    EXPECT_EQ(main.requests, (std::vector<std::string> {"hide"}));

    main.requests.clear();
    main.visible = true;
    main.fullscreen = true;
    app_lib::desktop::os::hide_window(app, main, 150ms);
    main.fullscreen = true; // still leaving full screen when the second close comes
    app_lib::desktop::os::hide_window(app, main, 150ms);
    ASSERT_TRUE(varzo_test::pump_until([&] { return !main.visible; }));
    // Pumping goes on after the window is hidden, so that a second timer still pending would show
    // up as a second "hide".
    varzo_test::pump_for(300ms);
    EXPECT_EQ(std::ranges::count(main.requests, std::string("hide")), 1);
}

TEST(Tray, QuitAsksMainToSaveAndFallsBackToExit)
{
    varzo_test::FakeApp app;
    app.add("main");
    tray::quit_after_saving(app, 100ms);
    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "main");
    EXPECT_EQ(events[0].event, "app-quit");
    EXPECT_TRUE(app.exit_codes().empty());
    // Nothing answers the event in this test, so the 100 ms limit runs out and the app exits with
    // code 0.
    ASSERT_TRUE(varzo_test::pump_until([&] { return !app.exit_codes().empty(); }));
    EXPECT_EQ(app.exit_codes(), (std::vector<int> {0}));
}

TEST(Tray, QuitWithoutMainEndsAtOnce)
{
    varzo_test::FakeApp app;
    // The exit code is checked without pumping, so the exit has to happen inside the call and not
    // after the 10 s.
    tray::quit_after_saving(app, 10s);
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(app.exit_codes(), (std::vector<int> {0}));
}
