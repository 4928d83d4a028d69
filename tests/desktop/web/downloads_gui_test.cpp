// Downloads from a tab in the live application: attachments and responses the view cannot
// show are written into the Downloads folder under a free name, reported to the owner window,
// and only those files can be revealed.

#include <gtest/gtest.h>

#include "desktop/web/eval.hpp"
#include "desktop/web/web_fixture.hpp"

using namespace app_lib;
using framework::App;
using framework::Json;
using varzo_test::in_page;
using varzo_test::Step;

// The steps are only collected here and start with f.run at the end; each passes control on
// through next. The first opens the page, then each of the two links is clicked and its download
// event checked. The first link downloads because of its header, the second because of its content
// type.
TEST(WebDownloadsGui, DownloadsAreWrittenReportedAndRevealable)
{
    varzo_test::WebFixture f;
    // HOME must be set, as a path cannot be built from a null pointer. The names "report
    // (1).tar.gz" and "blob.bin" must still be free in the folder, or the downloads would get
    // other names than those expected below.
    auto downloads = std::filesystem::path(std::getenv("HOME")) / "Downloads";
    std::filesystem::create_directories(downloads);
    varzo_test::write_file(downloads / "report.tar.gz", "already here");
    {
        std::lock_guard guard(f.pages_lock);
        f.pages["/attachment"] = {
            200, "text/plain", {{"Content-Disposition", "attachment; filename=\"report.tar.gz\""}}, "attached bytes"};
        // The length is given because the body starts with a zero byte; as a plain literal it
        // would be empty.
        f.pages["/blob.bin"] = {200, "application/x-unshowable", {}, std::string("\x00\x01\x02", 3)};
    }
    f.page("/page",
        "<!doctype html><title>page</title><body><a id='a' href='/attachment'>a</a>"
        "<a id='b' href='/blob.bin'>b</a></body>");
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "await attempt('web_open', {id: 'd1', url: '" + f.server.url("/page") +
                "', x: 0, y: 0, width: 300, height: 200});"
                "await waitEvents((e) => e.kind === 'load' && !e.loading); return 1;",
            [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) {
        // webview_eval hands back the script's result directly, so the call waits for the view and
        // is made away from the UI thread.
        f.off_ui(
            [&app] {
                auto r = desktop::web::webview_eval(
                    app, "web-d1", "(() => { document.getElementById('a').click(); })()", false);
                EXPECT_TRUE(r) << r.error();
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return (await waitEvents((e) => e.kind === 'download'))[0].raw;",
            [&](Json r) {
                auto path = downloads / "report (1).tar.gz";
                // The event's raw text is compared as a whole, so an extra or missing field fails
                // too. The number goes before ".tar.gz", not between its two parts.
                EXPECT_EQ(r,
                    Json({{"kind", "download"}, {"id", "d1"}, {"name", "report (1).tar.gz"}, {"path", path.string()},
                             {"ok", true}})
                        .dump());
                EXPECT_EQ(varzo_test::read_file(path), "attached bytes");
                EXPECT_EQ(varzo_test::read_file(downloads / "report.tar.gz"), "already here");
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        f.off_ui(
            [&app] {
                auto r = desktop::web::webview_eval(
                    app, "web-d1", "(() => { document.getElementById('b').click(); })()", false);
                EXPECT_TRUE(r) << r.error();
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // The report's event still counts, so this waits for two downloads and takes the second.
        // The path with a slash added is accepted and revealed without it; a neighbour that was
        // not downloaded is refused.
        in_page(
            app, "main",
            "const got = (await waitEvents((e) => e.kind === 'download', 2))[1];"
            "return [got.name, got.ok, await attempt('web_reveal_download', {path: got.path + '/'}),"
            " await attempt('web_reveal_download', {path: got.path.replace('blob.bin', 'other.bin')})];",
            [&](Json r) {
                EXPECT_EQ(r[0], "blob.bin");
                EXPECT_EQ(r[1], true);
                EXPECT_EQ(r[2], Json({{"ok", nullptr}}));
                EXPECT_EQ(r[3], Json({{"error", "notDownloaded"}}));
                std::lock_guard guard(f.opener->lock);
                // One entry for two attempts: the refused path did not reach the opener.
                ASSERT_EQ(f.opener->revealed.size(), 1u);
                EXPECT_EQ(f.opener->revealed[0], downloads / "blob.bin");
            },
            next);
    });
    f.run(std::move(steps));
}
