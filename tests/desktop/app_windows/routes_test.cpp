/*
 * Checks which labels name application windows, which routes are valid, and which window a route
 * belongs to. The claim tests share one table between calls: claim answers the label of a window
 * already showing the page, or adds the candidate to the table when the route names no page.
 * Closes are counted separately for each label.
 */
#include <gtest/gtest.h>

#include "base/window_label.hpp"
#include "desktop/app_windows/routes.hpp"

namespace aw = app_lib::desktop::app_windows;

TEST(AppWindowLabels, KindsByLabel)
{
    struct Case {
        const char* label;
        bool app;
        bool extra;
    };
    // "win-" needs at least one digit and nothing but digits after it; leading zeros pass, and
    // "main" is an application window but not an extra one.
    for (auto c : {Case {"main", true, false}, Case {"win-1", true, true}, Case {"win-0042", true, true},
             Case {"win-", false, false}, Case {"win-x1", false, false}, Case {"win-1a", false, false},
             Case {"web-3", false, false}, Case {"Main", false, false}, Case {"", false, false}}) {
        EXPECT_EQ(app_lib::base::is_app_window_label(c.label), c.app) << c.label;
        EXPECT_EQ(app_lib::base::is_extra_window_label(c.label), c.extra) << c.label;
    }
}

TEST(AppWindowRoutes, ValidRoute)
{
    // The slash and 4095 letters make 4096 bytes, the longest route accepted.
    std::string at_limit = "/" + std::string(4095, 'a');
    std::string over = at_limit + "a";
    struct Case {
        std::string route;
        bool valid;
    };
    // The bytes c2 85 encode the control character U+0085 and are refused, while c2 a0 (U+00A0)
    // passes.
    for (const auto& c : {Case {"/", true}, Case {"/toc", true}, Case {"/node/abc?x=1#s", true}, Case {at_limit, true},
             Case {"", false}, Case {"node/x", false}, Case {over, false}, Case {"//evil.com", false},
             Case {"/a\\b", false}, Case {"/a\nb", false}, Case {"/a\x7f", false}, Case {"/a\xc2\x85", false},
             Case {"/\xc2\xa0", true}, Case {"/\xe4\xb8\xad", true}}) {
        EXPECT_EQ(aw::valid_route(c.route), c.valid) << c.route.substr(0, 40) << " (" << c.route.size() << " bytes)";
    }
}

TEST(AppWindowRoutes, PageOf)
{
    struct Case {
        const char* route;
        std::optional<std::string> page;
    };
    // The query and fragment are cut before the page is judged, so "/node/#x" leaves an empty name
    // and no page.
    for (const auto& c :
        {Case {"/node/abc?tab=2#s", "abc"}, Case {"/node/n_0001_ab12", "n_0001_ab12"}, Case {"/node/", {}},
            Case {"/node/a/b", {}}, Case {"/nodes/x", {}}, Case {"/toc", {}}, Case {"/", {}}, Case {"/node/#x", {}}}) {
        EXPECT_EQ(aw::page_of(c.route), c.page) << c.route;
    }
}

TEST(AppWindowRoutes, ClaimPrefersTheSmallestLabelShowingThePage)
{
    aw::Routes routes {{"win-3", "/node/abc?x=1"}, {"main", "/node/abc"}, {"win-4", "/node/other"}};
    EXPECT_EQ(aw::claim(routes, "/node/abc", "win-9"), "main");
    EXPECT_FALSE(routes.contains("win-9"));

    // Labels compare as text, not by number: "win-10" sorts before "win-2" because '1' is below
    // '2'.
    aw::Routes byte_order {{"win-2", "/node/p"}, {"win-10", "/node/p#top"}};
    EXPECT_EQ(aw::claim(byte_order, "/node/p", "win-11"), "win-10");
}

TEST(AppWindowRoutes, RoutesWithoutAPageAlwaysRecordTheCandidate)
{
    aw::Routes routes {{"main", "/"}, {"win-1", "/toc"}};
    for (const char* route : {"/", "/toc", "/sources"}) {
        // Each claim adds an entry, so the size grows from 2 and the labels are win-7, win-8 and
        // win-9.
        std::string label = std::string("win-") + std::to_string(routes.size() + 5);
        EXPECT_EQ(aw::claim(routes, route, label), std::nullopt) << route;
        EXPECT_EQ(routes.at(label), route);
    }
}

TEST(AppWindowRoutes, CloseGenerationsCountUpFromZero)
{
    aw::Closes closes;
    EXPECT_EQ(aw::next_close(closes, "win-1"), 1u);
    EXPECT_EQ(aw::next_close(closes, "win-1"), 2u);
    EXPECT_EQ(aw::next_close(closes, "win-2"), 1u);
}
