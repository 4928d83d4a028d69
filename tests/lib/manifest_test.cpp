/*
 * Pins the values that build_manifest produces and checks the helpers around it: plugin settings,
 * the embedded asset table, version parsing and fitting a window to the work area. Most tests
 * build their own manifest from an empty argument, so they share no state and can run in any
 * order. The expected values are written out literally, so an intended change to the product's
 * configuration has to be made here as well.
 */
#include <gtest/gtest.h>

#include "lib/manifest.hpp"

using namespace app_lib;

TEST(Manifest, ProductPackageAndWindow)
{
    auto m = build_manifest({});
    EXPECT_EQ(m.product.product_name, "Varzo");
    EXPECT_EQ(m.product.version, "0.1.31");
    EXPECT_EQ(m.product.identifier, "com.varzo.app");
    EXPECT_EQ(m.package.semver, (SemVer {0, 1, 31, ""}));
    // The three escaped bytes are the UTF-8 form of an em dash; the space after them also ends the
    // last hex escape.
    EXPECT_EQ(m.package.description, "Varzo \xe2\x80\x94 local-first LLM-conversation internalization wiki");
    EXPECT_EQ(m.package.crate_name, "app");

    ASSERT_EQ(m.windows.size(), 1u);
    const auto& w = m.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Varzo");
    EXPECT_EQ(w.size, (framework::LogicalSize {1632, 1020}));
    EXPECT_EQ(w.min_size, (framework::LogicalSize {880, 600}));
    EXPECT_TRUE(w.center);
    EXPECT_EQ(w.prevent_overflow, (framework::LogicalSize {76, 62}));
    EXPECT_TRUE(w.hidden_title);
    EXPECT_EQ(w.title_bar_style, framework::TitleBarStyle::Overlay);
    EXPECT_EQ(w.traffic_light_position, (framework::LogicalPosition {16, 22}));
    EXPECT_EQ(w.background_color, (framework::Rgba {245, 247, 250, 255}));
    EXPECT_TRUE(w.create && w.visible && w.resizable && w.drag_drop_enabled);
    EXPECT_FALSE(w.fullscreen || w.transparent || w.incognito || w.zoom_hotkeys_enabled);
    EXPECT_EQ(m.default_icon.size(), 4096u);
    EXPECT_FALSE(m.security.csp);
}

TEST(Manifest, OnlyTheUpdaterHasSettingsInKeyOrder)
{
    auto m = build_manifest({});
    // Asserts the count so that a newly configured plugin is noticed here.
    ASSERT_EQ(m.plugins.size(), 1u);
    const auto& u = m.plugin_settings("updater");
    std::vector<std::string> keys;
    for (auto it = u.begin(); it != u.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"endpoints", "pubkey", "requireSignedVersion"}));
    EXPECT_TRUE(u["requireSignedVersion"].get<bool>());
    ASSERT_EQ(u["endpoints"].size(), 1u);
    EXPECT_TRUE(u["endpoints"][0].get<std::string>().ends_with("/updates/linux/latest.json"));
    // Asking for a plugin without settings yields JSON null rather than an error.
    EXPECT_TRUE(m.plugin_settings("fs").is_null());
    EXPECT_EQ(m.build.dev_url.port, 1420);
}

TEST(Manifest, BuildingTwiceGivesEqualValues)
{
    auto a = build_manifest({});
    auto b = build_manifest({});
    EXPECT_EQ(a.plugins, b.plugins);
    EXPECT_EQ(a.default_icon, b.default_icon);
    EXPECT_EQ(a.windows[0].size, b.windows[0].size);
}

TEST(Manifest, EmbeddedTableServesTheEntryPage)
{
    auto table = embedded_assets();
    ASSERT_GT(table.size(), 0u);
    auto index = table.serve("/");
    ASSERT_TRUE(index);
    // The root path is answered with the entry page, and the result carries the key that was
    // really found.
    EXPECT_EQ(index->key, "/index.html");
    std::string html(index->bytes.begin(), index->bytes.end());
    EXPECT_NE(html.find("varzo-boot"), std::string::npos);
    EXPECT_TRUE(table.find("/version.json"));
}

TEST(SemVerParse, AcceptsAndRefuses)
{
    // The pre-release part is kept and the build part after the plus sign is dropped.
    EXPECT_EQ(parse_semver("1.2.3-beta.1+build"), (SemVer {1, 2, 3, "beta.1"}));
    // Refused are missing or non-numeric parts, a leading zero, an empty pre-release or build
    // part, and trailing space.
    for (const char* bad : {"", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3 "})
        EXPECT_THROW((void)parse_semver(bad), std::invalid_argument) << bad;
}

TEST(WorkArea, FitsWindowInsideMarginButNotBelowMinimum)
{
    using framework::LogicalSize;
    struct Case {
        LogicalSize work, expect;
    };
    // The margin is taken off first: 1440 - 76 = 1364 and 900 - 62 = 838. For 800 by 600 that
    // leaves 724 by 538, below the minimum, so the minimum 880 by 600 wins even though it is wider
    // than the screen.
    const Case cases[] = {
        {{1920, 1200}, {1632, 1020}},
        {{1440, 900}, {1364, 838}},
        {{800, 600}, {880, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            framework::fit_to_work_area({1632, 1020}, c.work, LogicalSize {76, 62}, LogicalSize {880, 600}), c.expect)
            << c.work.width << "x" << c.work.height;
}
