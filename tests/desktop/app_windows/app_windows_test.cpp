/*
 * Drives the app's window management through its command functions against FakeApp, which records
 * windows instead of showing them. An opening passes the route check, the search for a window that
 * already shows the page, and the build from the configured definition. A close request goes the
 * other way: it is held back, the page is told, and a timer destroys the window unless the page
 * asks to stay open or a newer request replaces this one. Timers and posted tasks run only while a
 * test pumps the main loop, so each wait has to go through pump_until or pump_for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/app_windows/app_windows.hpp"
#include "desktop/app_windows/commands.hpp"
#include "desktop/app_windows/fake_app.hpp"

namespace aw = app_lib::desktop::app_windows;
namespace fw = app_lib::framework;
using namespace std::chrono_literals;
using varzo_test::FakeApp;

namespace {

// Starts with a "main" window and a configuration whose only definition supplies the title and
// size for further windows.
struct Fixture : ::testing::Test {
    Fixture()
    {
        fw::WindowDefinition main;
        main.label = "main";
        main.title = "Varzo";
        main.size = {1200, 800};
        app.mutable_config().windows = {main};
        app.add("main");
    }
    std::shared_ptr<aw::AppWindows> make(std::chrono::milliseconds grace = 200ms)
    {
        // The callback stands for the wiring of each new window and notes its label. It captures
        // the fixture, so the returned object must not outlive the test. The grace is how long a
        // close waits for the page's answer.
        return std::make_shared<aw::AppWindows>(
            app, [this](fw::App&, fw::Window& w) { wired.push_back(w.label()); }, aw::AppWindows::Options {grace});
    }
    void close_request(aw::AppWindows& windows, const std::string& label, bool expect_prevented = true)
    {
        fw::WindowEvent event {fw::WindowEventKind::CloseRequested};
        // The handler wants a shared pointer, but the caller already owns the object, so the
        // pointer gets a deleter that does nothing. A window with this label has to be added
        // first, because at() throws for an unknown one.
        aw::on_window_event(
            app.windows.count(label) ? std::shared_ptr<aw::AppWindows>(&windows, [](auto*) {}) : nullptr,
            *app.windows.at(label), event);
        EXPECT_EQ(event.close_prevented, expect_prevented) << label;
    }
    FakeApp app;
    std::vector<std::string> wired;
};

}

using AppWindowsTest = Fixture;

TEST_F(AppWindowsTest, OpeningNumbersWindowsAndRefusalsTakeNoNumber)
{
    auto windows = make();
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/toc"), "win-1");
    // A route has to begin with a slash. This one is refused before a number is drawn, so the next
    // window is win-2 and not win-3.
    EXPECT_EQ(aw::open_app_window(*windows, "main", "bad"), std::unexpected(std::string("badRoute")));
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/sources"), "win-2");

    ASSERT_EQ(app.built.size(), 2u);
    EXPECT_EQ(app.built[0].label, "win-1");
    EXPECT_EQ(app.built[0].title, "Varzo");
    EXPECT_EQ(app.built[0].size, (fw::LogicalSize {1200, 800}));
    // The address is the configured scheme, the host localhost and then the route as given.
    EXPECT_EQ(app.built[0].url, "varzo://localhost/toc");
    EXPECT_EQ(wired, (std::vector<std::string> {"win-1", "win-2"}));
    EXPECT_EQ(windows->route_of("win-1"), "/toc");

    // A missing definition is refused without using a number either. A definition with nothing
    // filled in is enough to open the next window, which becomes win-3.
    app.mutable_config().windows.clear();
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/toc"), std::unexpected(std::string("noConfig")));
    app.mutable_config().windows.push_back(fw::WindowDefinition {});
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/toc"), "win-3");
}

TEST_F(AppWindowsTest, RouteTextIsNeverReadAsAnAddress)
{
    auto windows = make();
    // The text looks like a scheme and a host after its first slash, yet it has to end up as a
    // path below the app's own host.
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/x://evil.example/"), "win-1");
    EXPECT_EQ(app.built.at(0).url, "varzo://localhost/x://evil.example/");
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/"), "win-2");
    EXPECT_EQ(app.built.at(1).url, "varzo://localhost/");
}

TEST_F(AppWindowsTest, AFailedBuildSkipsItsNumberAndForgetsTheClaim)
{
    auto windows = make();
    // The build fails after the number was drawn and the route was claimed for it. The number
    // stays used, so the retry gets win-2.
    app.fail_builds = true;
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/node/abc"), std::unexpected(std::string("no display")));
    // If the claim stayed, the retry would find win-1 as the window showing this page and never
    // build one.
    EXPECT_EQ(windows->route_of("win-1"), std::nullopt);
    app.fail_builds = false;
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/node/abc"), "win-2");
}

TEST_F(AppWindowsTest, OpeningAShownPageBringsItsWindowForward)
{
    auto windows = make();
    // The query is ignored when pages are compared, so /node/abc?x=1 already shows /node/abc.
    aw::set_window_route(*windows, "main", "/node/abc?x=1");
    EXPECT_EQ(aw::open_app_window(*windows, "main", "/node/abc"), "main");
    EXPECT_TRUE(app.built.empty());
    ASSERT_TRUE(varzo_test::pump_until([&] { return app.windows.at("main")->requests.size() == 3; }));
    // The order matters: a minimized window has to be restored and shown before focus can do any
    // good.
    EXPECT_EQ(app.windows.at("main")->requests, (std::vector<std::string> {"unminimize", "show", "focus"}));

    // Recorded at creation: a second opening from another thread finds the first window.
    std::expected<std::string, std::string> first, second;
    // This thread is the marked UI thread, so it keeps pumping until the build is recorded and
    // joins the other thread only then.
    std::thread a([&] { first = aw::open_app_window(*windows, "main", "/node/zzz"); });
    ASSERT_TRUE(varzo_test::pump_until([&] { return !app.built.empty(); }));
    a.join();
    second = aw::open_app_window(*windows, "main", "/node/zzz#part");
    // The number is 2 although this is the first window built: the opening that brought "main"
    // forward had already drawn number 1. The fragment #part is ignored just as a query is.
    EXPECT_EQ(first, "win-2");
    EXPECT_EQ(second, "win-2");
}

TEST_F(AppWindowsTest, RoutesAreRecordedOnlyForAppWindows)
{
    auto windows = make();
    // Three cases: a label that is no app window, a route with two leading slashes, and an app
    // label whose window does not exist. Only the last is recorded, since the label's form decides
    // and not whether the window is there.
    aw::set_window_route(*windows, "web-1", "/node/a");
    aw::set_window_route(*windows, "main", "//x");
    aw::set_window_route(*windows, "win-7", "/node/b");
    EXPECT_EQ(windows->route_of("web-1"), std::nullopt);
    EXPECT_EQ(windows->route_of("main"), std::nullopt);
    EXPECT_EQ(windows->route_of("win-7"), "/node/b");
}

TEST_F(AppWindowsTest, FocusListAndCloseNow)
{
    auto windows = make();
    // Added directly to the fake, so neither window was opened through AppWindows; the label alone
    // tells that win-4 is an app window and web-9 is not.
    app.add("win-4");
    app.add("web-9");
    EXPECT_TRUE(aw::focus_app_window(*windows, "win-4"));
    EXPECT_FALSE(aw::focus_app_window(*windows, "win-5"));
    EXPECT_FALSE(aw::focus_app_window(*windows, "web-9"));
    auto labels = aw::app_window_labels(*windows);
    // Sorted so that the test does not depend on the order in which labels are listed.
    std::ranges::sort(labels);
    EXPECT_EQ(labels, (std::vector<std::string> {"main", "win-4"}));

    // The main window and foreign ones cannot be closed by this command, whereas win-4 is
    // destroyed at once, without a closing event or a grace.
    aw::close_app_window(*windows, "main");
    aw::close_app_window(*windows, "web-9");
    EXPECT_TRUE(app.destroyed.empty());
    aw::close_app_window(*windows, "win-4");
    EXPECT_EQ(app.destroyed, (std::vector<std::string> {"win-4"}));
}

TEST_F(AppWindowsTest, AnUnansweredCloseDestroysTheWindowAfterTheGrace)
{
    auto windows = make(150ms);
    app.add("win-1");
    close_request(*windows, "win-1");
    // The page is told during the request itself, before any pumping.
    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "win-1");
    EXPECT_EQ(events[0].event, "window-closing");
    EXPECT_TRUE(events[0].payload.is_null());
    // 60 ms are well within the grace of 150 ms, so the window must still be there.
    varzo_test::pump_for(60ms);
    EXPECT_TRUE(app.destroyed.empty());
    ASSERT_TRUE(varzo_test::pump_until([&] { return !app.destroyed.empty(); }));
    EXPECT_EQ(app.destroyed, (std::vector<std::string> {"win-1"}));
}

TEST_F(AppWindowsTest, KeepOpenCancelsThePendingClose)
{
    auto windows = make(100ms);
    app.add("win-1");
    close_request(*windows, "win-1");
    aw::keep_app_window_open(*windows, "win-1");
    // Three times the grace, so a timer that had not been called off would have acted by now.
    varzo_test::pump_for(300ms);
    EXPECT_TRUE(app.destroyed.empty());

    // A later close starts a new grace of its own.
    close_request(*windows, "win-1");
    ASSERT_TRUE(varzo_test::pump_until([&] { return !app.destroyed.empty(); }));
}

TEST_F(AppWindowsTest, OnlyTheLastOfTwoClosesActs)
{
    // The spans leave a loaded machine's late wake-ups hundreds of milliseconds of room: the
    // second request comes long before the first grace ends, and the check after the first
    // grace long before the second one ends.
    auto windows = make(1000ms);
    app.add("win-1");
    const auto first = std::chrono::steady_clock::now();
    close_request(*windows, "win-1");
    varzo_test::pump_for(500ms);
    close_request(*windows, "win-1");
    // With the first request at 0 ms and the second at about 500, the first timer ends at 1000,
    // the check comes at 1250 and the second timer ends at about 1500.
    const auto second = std::chrono::steady_clock::now();
    // Each close request raises the window's generation, which is how a timer can tell that a
    // newer request has replaced its own.
    EXPECT_EQ(windows->generation_of("win-1"), 2u);
    // The first timer ends 1 s after the first request and must not destroy.
    varzo_test::pump_for(std::chrono::duration_cast<std::chrono::milliseconds>(
        first + 1250ms - std::chrono::steady_clock::now()));
    // On a very slow machine the second timer could already be due. This stops the test with a
    // clear message instead of blaming the first timer.
    ASSERT_LT(std::chrono::steady_clock::now(), second + 1000ms) << "the check came after the second grace";
    EXPECT_TRUE(app.destroyed.empty());
    ASSERT_TRUE(varzo_test::pump_until([&] { return !app.destroyed.empty(); }));
    EXPECT_EQ(app.destroyed.size(), 1u);
}

TEST_F(AppWindowsTest, CloseRequestsOfMainAndForeignWindowsAreLeftAlone)
{
    auto windows = make(50ms);
    app.add("web-1");
    // These closes pass through unprevented, and no page is asked about them.
    close_request(*windows, "main", false);
    close_request(*windows, "web-1", false);
    EXPECT_TRUE(app.events().empty());

    // Without the state the close of an extra window is still held back.
    app.add("win-2");
    fw::WindowEvent event {fw::WindowEventKind::CloseRequested};
    // With no state there is nobody to tell the page or run a timer, so the close is prevented and
    // nothing is sent.
    aw::on_window_event(nullptr, *app.windows.at("win-2"), event);
    EXPECT_TRUE(event.close_prevented);
    EXPECT_TRUE(app.events().empty());
}

TEST_F(AppWindowsTest, DestroyForgetsRouteAndGeneration)
{
    // The grace is long enough that no timer can end during the test and blur what the Destroyed
    // event did.
    auto windows = make(10s);
    app.add("win-1");
    aw::set_window_route(*windows, "win-1", "/node/a");
    close_request(*windows, "win-1");
    fw::WindowEvent destroyed {fw::WindowEventKind::Destroyed};
    windows->on_window_event(*app.windows.at("win-1"), destroyed);
    EXPECT_EQ(windows->route_of("win-1"), std::nullopt);
    EXPECT_EQ(windows->generation_of("win-1"), std::nullopt);
}

TEST_F(AppWindowsTest, QuitEndsWithStatusZero)
{
    // The fake only notes the exit code, so the test process goes on.
    aw::quit_app(app);
    EXPECT_EQ(app.exit_codes(), (std::vector<int> {0}));
}
