// Page-script evaluation in a live tab: values as JSON, errors, the time limit, the page
// and isolated worlds, and document-start scripts.

#include <gtest/gtest.h>

#include "desktop/web/eval.hpp"
#include "desktop/web/page_scripts.hpp"
#include "desktop/web/web_fixture.hpp"

using namespace app_lib;
using framework::App;
using framework::Json;
using varzo_test::in_page;
using varzo_test::Step;

// One tab, "e1", lives through the whole test and is addressed as "web-e1" by the evaluations. The
// order of the steps counts: the table and the time limits run in the first document, then a
// script is installed, and only the reload shows its effect.
TEST(WebEvalGui, ValuesErrorsWorldsAndLimits)
{
    varzo_test::WebFixture f;
    // This global is set by the page's own script, so it exists in the page world and serves to
    // tell the two worlds apart in the table.
    f.page("/p", "<!doctype html><title>p</title><script>window.pageGlobal = 'page';</script><body>p</body>");
    auto p = f.server.url("/p");
    struct Case {
        std::string script;
        bool isolated;
        std::string answer; // JSON, or "error:" and the start of the error text
    };
    const std::vector<Case> cases = {
        {"undefined", false, "null"},
        {"(() => {})()", false, "null"},
        {"() => 1", false, "null"}, // a function has no JSON
        {"Promise.resolve({n: 1})", false, R"({"n":1})"},
        {"'text'", false, R"("text")"},
        {"Promise.reject(new Error('nope'))", false, "error:"},
        {"(() => { throw new TypeError('bad'); })()", false, "error:"},
        {"(() => { const o = {}; o.o = o; return o; })()", false, "error:"},
        {"typeof window.pageGlobal", false, R"("string")"},
        {"typeof window.pageGlobal", true, R"("undefined")"}, // the isolated world has its own globals
        {"window.__varzoFocus === true", true, "true"}, // but sees the page scripts' ones
        {"typeof window.__varzoFocus", false, R"("undefined")"},
    };
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "await " +
                std::string("attempt('web_open', {id: 'e1', url: '" + p + "', x: 0, y: 0, width: 100, height: 100})") +
                "; await waitEvents((e) => e.kind === 'load' && !e.loading); return 1;",
            [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) {
        // The evaluations wait for their answers, some up to a time limit, so they run off the UI
        // thread. The table is captured by reference, which holds because it outlives f.run below.
        f.off_ui(
            [&app, &cases] {
                for (const auto& c : cases) {
                    auto r = desktop::web::webview_eval(app, "web-e1", c.script, c.isolated);
                    auto got = r ? r->dump() : "error: " + r.error();
                    // For errors just the start is compared. A value cannot pass for one, since a
                    // JSON text never starts with a bare "error:"; a string would begin with a
                    // quote.
                    if (c.answer.starts_with("error:"))
                        EXPECT_TRUE(got.starts_with("error: ")) << c.script << " gave " << got;
                    else
                        EXPECT_EQ(got, c.answer) << c.script;
                }
                // A rejection has to carry the message of the page's Error, not only the fact that
                // it failed.
                auto rejected = desktop::web::webview_eval(app, "web-e1", "Promise.reject(new Error('nope'))", false);
                EXPECT_NE(rejected.error().find("nope"), std::string::npos) << rejected.error();
                // Two at once, one per world: neither sees the other's globals.
                std::thread other([&app] {
                    // Each side sets its own global and looks for the other's 50 ms later, which
                    // lets the two evaluations overlap. With shared globals the answer would be
                    // "number".
                    auto r = desktop::web::webview_eval(app, "web-e1",
                        "(window.isolatedOnly = 1, new Promise((r) => setTimeout(() => r(typeof window.pageOnly), "
                        "50)))",
                        true);
                    EXPECT_EQ(r ? r->dump() : r.error(), R"("undefined")");
                });
                auto page = desktop::web::webview_eval(app, "web-e1",
                    "(window.pageOnly = 1, new Promise((r) => setTimeout(() => r(typeof window.isolatedOnly), 50)))",
                    false);
                // The thread must be joined before this block ends, as destroying a running
                // std::thread terminates the program.
                other.join();
                EXPECT_EQ(page ? page->dump() : page.error(), R"("undefined")");
                // Never settling: "timeout" at the limit; the late answer finds nobody.
                auto start = std::chrono::steady_clock::now();
                auto never = desktop::web::webview_eval(
                    app, "web-e1", "new Promise(() => {})", true, std::chrono::milliseconds(300));
                EXPECT_EQ(never, std::unexpected(std::string("timeout")));
                // The limit asked for was 300 ms; the wide bound of 5 s leaves room for a slow
                // machine and still shows that the wait ends.
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
                // The promise settles at 400 ms but the caller gives up at 100 ms, so the answer
                // arrives after the call has returned.
                auto late = desktop::web::webview_eval(app, "web-e1",
                    "new Promise((r) => setTimeout(() => r('late'), 400))", false, std::chrono::milliseconds(100));
                EXPECT_EQ(late, std::unexpected(std::string("timeout")));
                // A label without a view gives an error that names it, not a timeout.
                EXPECT_EQ(desktop::web::webview_eval(app, "web-gone", "1", false),
                    std::unexpected(std::string("the web view `web-gone` is gone")));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // An installed script does not run in the page shown; the next document runs it.
        f.off_ui(
            [&app, p] {
                // The script counts its own runs, so that a later value of 1 means exactly one run
                // in that document.
                auto added = desktop::web::web_add_scripts(app, "web-e1", "window.added = (window.added || 0) + 1;");
                EXPECT_TRUE(added) << added.error();
                EXPECT_EQ(
                    desktop::web::webview_eval(app, "web-e1", "typeof window.added", true)->dump(), R"("undefined")");
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // The first load's event still counts, so waiting for one would return at once, with the
        // old document still shown. The second finished load is the reload's.
        in_page(
            app, "main",
            "await attempt('web_go', {id: 'e1', to: 'reload'});"
            "await waitEvents((e) => e.kind === 'load' && !e.loading, 2); return 1;",
            [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) {
        f.off_ui(
            [&app] {
                // Installed scripts run in the isolated world: the count is 1 there, and the
                // page's own world does not see the variable.
                EXPECT_EQ(desktop::web::webview_eval(app, "web-e1", "window.added", true)->dump(), "1");
                EXPECT_EQ(
                    desktop::web::webview_eval(app, "web-e1", "typeof window.added", false)->dump(), R"("undefined")");
            },
            next);
    });
    f.run(std::move(steps));
}
