/*
 * Checks which addresses a window may navigate to and how a window is shrunk to fit the screen.
 * main_window_nav judges an address against the app origins and an optional relay port, and
 * nav_guard first uses the window's label to decide whether that judgement applies at all. The
 * checks are plain calls with literal inputs, so no window is opened.
 */
#include <gtest/gtest.h>

#include "lib/nav_guard.hpp"
#include "lib/window_wiring.hpp"

using app_lib::main_window_nav;
using app_lib::nav_guard;

namespace {
// The origin has no port, so the same host with :8080 is a different origin and is refused.
const std::vector<app_lib::Origin> kApp {{"varzo", "localhost", std::nullopt}};
}

TEST(NavGuard, VerdictTable)
{
    struct Case {
        std::string address;
        std::optional<std::uint16_t> relay;
        bool allow;
    };
    const std::string embed(app_lib::kEmbedPrefix);
    // Fixes the length of the prefix, so an accidental change to it fails here before the table is
    // read.
    ASSERT_EQ(embed.size(), 39u);
    for (const auto& c : std::vector<Case> {
             {"varzo://localhost/", {}, true},
             {"varzo://localhost/node/abc?x=1", {}, true},
             {"varzo://other/", {}, false},
             {"varzo://localhost:8080/", {}, false},
             {"blob:varzo://localhost/6f1c", {}, true},
             {"blob:null/6f1c", {}, false},
             {"blob:https://example.com/6f1c", {}, false},
             {"about:blank", {}, true},
             {"about:srcdoc", {}, true},
             {"about:blank#top", {}, false},
             {"about:config", {}, false},
             {"http://127.0.0.1:4711/youtube?id=x&start=5", 4711, true},
             {"http://127.0.0.1:4711/youtube?id=x", {}, false},
             {"http://127.0.0.1:4712/youtube", 4711, false},
             {"http://localhost:4711/youtube", 4711, false},
             {"http://127.0.0.1:4711/youtube/x", 4711, false},
             {"http://127.0.0.1/youtube", 80, false},
             {"https://www.youtube.com/embed/abc", {}, false},
             {"https://example.com/", {}, false},
             {embed, {}, true},
             {embed + "abc?start=3", {}, true},
             {"file:///etc/passwd", {}, false},
             {"data:text/html,hi", {}, false},
             {"mailto:a@b.c", {}, false},
             {"not an address", {}, false},
         }) {
        EXPECT_EQ(main_window_nav(c.address, kApp, c.relay), c.allow) << c.address;
    }
}

TEST(NavGuard, OnlyAppWindowsAreGuarded)
{
    app_lib::RelayPort none = [] { return std::optional<std::uint16_t> {}; };
    EXPECT_TRUE(nav_guard("web-3", "https://example.com/", "varzo", none));
    // Only main and win- followed by a number are guarded here; win-x1 and a bare win- are let
    // through like any other label.
    EXPECT_TRUE(nav_guard("win-x1", "file:///", "varzo", none));
    EXPECT_TRUE(nav_guard("win-", "file:///", "varzo", none));
    EXPECT_FALSE(nav_guard("win-2", "https://example.com/", "varzo", none));
    EXPECT_FALSE(nav_guard("main", "file:///", "varzo", none));
    EXPECT_TRUE(nav_guard("main", "varzo://localhost/index.html", "varzo", none));
    app_lib::RelayPort listening = [] { return std::optional<std::uint16_t> {5000}; };
    EXPECT_TRUE(nav_guard("main", "http://127.0.0.1:5000/youtube?id=a", "varzo", listening));
}

TEST(WindowWiring, FitIntoTheWorkArea)
{
    using S = app_lib::desktop::os::PixelSize;
    // The margins 76 and 62 come off the work area: 1440 - 76 = 1364 and 875 - 62 = 813.
    EXPECT_EQ(app_lib::fitted_size(S {1400, 900}, S {1440, 875}), (S {1364, 813}));
    EXPECT_EQ(app_lib::fitted_size(S {800, 600}, S {1440, 875}), std::nullopt);
    // A window that already fits, even exactly, gives nullopt, meaning that no resize is needed.
    EXPECT_EQ(app_lib::fitted_size(S {1364, 813}, S {1440, 875}), std::nullopt);
    EXPECT_EQ(app_lib::fitted_size(S {1000, 900}, S {1440, 875}), (S {1000, 813}));
    // The margin exceeds this work area, so the result stops at zero instead of going negative.
    EXPECT_EQ(app_lib::fitted_size(S {500, 500}, S {50, 40}), (S {0, 0}));
}
