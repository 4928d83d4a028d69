// Web tabs in the live application: creating, reusing, placing, moving and closing tabs
// through the commands; their events; the navigation and new-window rules; a reload or a
// destroyed window taking its tabs along.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "desktop/web/eval.hpp"
#include "desktop/web/page_scripts.hpp"
#include "desktop/web/web_fixture.hpp"

using namespace app_lib;
using framework::App;
using framework::Json;
using varzo_test::in_page;
using varzo_test::Step;

namespace {

// Builds the script expression that opens a tab; the caller puts await before it and gets back an
// object with either ok or error. The id and the address go between single quotes without
// escaping, so neither may contain a quote or a backslash. The default frame of 10, 20, 200, 150
// is relied on below, where a second open must leave x at 10 and the width at 200.
std::string open_call(const std::string& id, const std::string& url, int x = 10, int y = 20, int w = 200, int h = 150)
{
    return "attempt('web_open', {id: '" + id + "', url: '" + url + "', x: " + std::to_string(x) +
        ", y: " + std::to_string(y) + ", width: " + std::to_string(w) + ", height: " + std::to_string(h) + "})";
}

}

// The steps run one after another, each going on when next is called. They capture the fixture and
// the two addresses by reference, so these have to outlive the run call at the end, and nothing in
// the step lambdas executes before it.
TEST(WebTabsGui, OpenReportsLoadsAndTitlesToEveryWindow)
{
    varzo_test::WebFixture f;
    f.page("/a", "<!doctype html><title>Page A</title><body>a</body>");
    f.page("/b", "<!doctype html><title>Page B</title><body>b</body>");
    auto a = f.server.url("/a"), b = f.server.url("/b");
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return await " + open_call("t1", a) + ";",
            [](Json r) {
                EXPECT_EQ(r, Json({{"ok", nullptr}}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // Both windows must have seen the title, though only main opened the tab. These two calls
        // get an empty continuation, because next may be handed on just once in the step; the load
        // check that follows does that.
        for (auto label : {"main", "win-2"})
            in_page(
                app, label,
                "return (await waitEvents((e) => e.name === 'web-page' && e.kind === 'title', 1)).map((e) => e.title);",
                [](Json r) { EXPECT_EQ(r, Json::array({"Page A"})); }, [] {});
        // The wait is for the finished load, but the result is every load event seen so far. An
        // extra report before or between the two would therefore show up as a wrong count.
        in_page(
            app, "win-2",
            "await waitEvents((e) => e.kind === 'load' && !e.loading, 1);"
            "return seen((e) => e.kind === 'load');",
            [&](Json r) {
                // No load of about:blank; started, then finished, for the real address.
                ASSERT_EQ(r.size(), 2u) << r.dump();
                EXPECT_EQ(r[0]["name"], "web-page");
                // The raw text of the event is compared, not its parsed fields, so the order of
                // the members and the absence of further ones are checked as well.
                EXPECT_EQ(r[0]["raw"], Json({{"kind", "load"}, {"id", "t1"}, {"url", a}, {"loading", true}}).dump());
                EXPECT_EQ(r[1]["loading"], false);
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // A second open only navigates: same view, same frame, wherever it is.
        auto* before = app.child("web-t1");
        // The tab's label is its id with web- in front. If the view is missing, the assertion
        // leaves the step before the second open is asked for, so the check that dereferences the
        // pointer is not reached with null.
        ASSERT_NE(before, nullptr);
        in_page(
            app, "win-2", "return await " + open_call("t1", b, 300, 300, 50, 50) + ";",
            [&app, before](Json r) {
                EXPECT_EQ(r, Json({{"ok", nullptr}}));
                // Comparing the pointers shows that the view was reused and not replaced by
                // another under the same label. The request came from win-2 with the frame 300,
                // 300, 50, 50, yet the tab must stay in main at its first frame.
                EXPECT_EQ(app.child("web-t1"), before);
                EXPECT_EQ(&before->window(), app.window("main"));
                EXPECT_EQ(before->frame().x, 10);
                EXPECT_EQ(before->frame().width, 200);
            },
            next);
    });
    // The title of the second page serves as the sign that its load has begun, so the list of
    // started loads is complete when it is read. It must hold one start for each open, in order.
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "await waitEvents((e) => e.kind === 'title' && e.title === 'Page B');"
            "return seen((e) => e.kind === 'load' && e.loading).map((e) => e.url);",
            [&](Json r) {
                EXPECT_EQ(r, Json::array({a, b}));
            },
            next);
    });
    f.run(std::move(steps), {"main", "win-2"});
}

// The first half follows links inside the tab and looks at which loads start. The second half
// clicks links that ask for a new window and compares the exact list of reports, so a request that
// must be dropped is proven by its absence from that list.
TEST(WebTabsGui, NavigationRulesAndNewWindowRequests)
{
    varzo_test::WebFixture f;
    f.page("/links", R"(<!doctype html><title>links</title><body>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="data" href="data:text/html,<title>data</title>">data</a>
<a id="next" href="/next">next</a>
<a id="blank" target="_blank" href="https://example.com/new">new</a>
<iframe id="frame" src="about:blank"></iframe></body>)");
    f.page("/next", "<!doctype html><title>next</title><body>next</body>");
    auto links = f.server.url("/links");
    // Runs a script in the tab and goes on to next afterwards. The evaluation hands its result
    // back directly instead of through a callback, so it is made through off_ui and not in the
    // step itself. The script is copied into the inner lambda so that it does not depend on the
    // parameter's lifetime.
    auto tab_eval = [&](App& app, std::string script, std::function<void()> next) {
        f.off_ui(
            [&app, script] {
                auto r = desktop::web::webview_eval(app, "web-t1", script, false);
                EXPECT_TRUE(r) << r.error();
            },
            next);
    };
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return await " + open_call("t1", links) + ";", [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "await waitEvents((e) => e.kind === 'load' && !e.loading); return 1;", [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) {
        // mailto: and data: do nothing; the page stays until the next allowed navigation.
        tab_eval(app,
            "(() => { document.getElementById('mail').click(); document.getElementById('data').click();"
            " document.getElementById('next').click(); })()",
            next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "await waitEvents((e) => e.kind === 'title' && e.title === 'next');"
            "return seen((e) => e.kind === 'load' && e.loading).map((e) => e.url);",
            [&](Json r) {
                // The three clicks came from one script, with the allowed link last. A load
                // started for the mailto: or data: link would add an entry, so exactly two
                // addresses means both were ignored.
                EXPECT_EQ(r, Json::array({links, f.server.url("/next")}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        tab_eval(app,
            "(() => { const a = document.createElement('a'); a.href = 'https://example.com/new'; a.target = '_blank';"
            " document.body.appendChild(a); a.click(); })()",
            next);
    });
    // A script's window.open needs a user gesture; a link with a target does not.
    for (std::string target : {std::string("about:blank"), std::string(desktop::web::kAskPrefix) + "#%20%09",
             std::string(desktop::web::kAskPrefix) + "#what%20is%20this%3F", std::string("mailto:x@example.com"),
             std::string("data:text/html,x"), std::string(desktop::web::kFocusPrefix)})
        steps.push_back([&, target](App& app, auto next) {
            // The target is captured by copy while the rest is captured by reference, because the
            // loop variable is gone by the time the steps run. The order of the targets matters
            // too: the focus address comes last, and the next step waits for its report as the
            // sign that the earlier requests have been dealt with.
            tab_eval(app,
                "(() => { const a = document.createElement('a'); a.href = '" + target +
                    "'; a.target = '_blank'; document.body.appendChild(a); a.click(); })()",
                next);
        });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "await waitEvents((e) => e.kind === 'focus');"
            "return seen((e) => ['newWindow', 'ask', 'focus'].includes(e.kind)).map((e) => e.raw);",
            [&](Json r) {
                // Seven links were clicked and five reports come back, since mailto: and data:
                // give none. The fragment #%20%09 decodes to a space and a tab, which is no
                // question, so that address is reported as an ordinary new window in its encoded
                // form. The fragment #what%20is%20this%3F decodes to "what is this?" and becomes
                // an ask with the decoded text.
                EXPECT_EQ(r,
                    Json::array({
                        R"({"kind":"newWindow","id":"t1","url":"https://example.com/new"})",
                        R"({"kind":"newWindow","id":"t1","url":"about:blank"})",
                        Json({{"kind", "newWindow"}, {"id", "t1"},
                                 {"url", std::string(desktop::web::kAskPrefix) + "#%20%09"}})
                            .dump(),
                        R"({"kind":"ask","id":"t1","text":"what is this?"})",
                        R"({"kind":"focus","id":"t1"})",
                    }));
                // The refused windows were never made.
                EXPECT_EQ(app.window_labels().size(), 2u);
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // Reports of these kinds go to the owner window alone.
        app.emit("marker", Json::object());
        // Something that must not arrive cannot be waited for. The marker is sent to the windows
        // after all the reports, so once win-2 has it, a report sent there earlier would already
        // be in the list. This rests on events arriving in the order they were sent.
        in_page(
            app, "win-2",
            "await waitEvents((e) => e.name === 'marker');"
            "return seen((e) => e.name === 'web-page').map((e) => e.kind);",
            [](Json r) {
                for (auto& kind : r)
                    EXPECT_TRUE(kind == "load" || kind == "title") << kind;
            },
            next);
    });
    f.run(std::move(steps), {"main", "win-2"});
}

// Several calls are wrong in more than one way at once, so the error that comes back shows which
// check runs first. A change in the order of a command's checks fails here even if each check
// still works by itself.
TEST(WebTabsGui, CommandErrorsComeInOrder)
{
    varzo_test::WebFixture f;
    // These files exist so that the answers notPage, unsupported and outside cannot be confused
    // with notFound, which the table expects for names that were not written.
    varzo_test::write_file(f.root / "notes.md", "# n");
    std::filesystem::create_directories(f.root / "Websites");
    varzo_test::write_file(f.root / "Websites" / "page.mht", "x");
    std::filesystem::create_directories(f.dir / "Sources" / "elsewhere");
    varzo_test::write_file(f.dir / "Sources" / "elsewhere" / "p.html", "<p>x</p>");
    // The args field is script source, an object literal pasted into the call as it stands, which
    // is why its keys have no quotes.
    struct Case {
        std::string cmd;
        std::string args;
        std::string error;
    };
    const std::string frame = "x: 0, y: 0, width: 10, height: 10";
    // In web_open the address is judged before the id: bad-id with an ftp address gives badUrl,
    // and the same id with a good address gives badId. The id of 33 letters has no forbidden
    // character, so its length alone is refused. In web_open_file the path comes first, as the id
    // with a space in it is not what gets reported. In web_go the missing tab is reported before
    // the unknown move Back, but an empty id gives badId.
    const std::vector<Case> cases = {
        {"web_open", "{id: 'bad-id', url: 'ftp://example.com/', " + frame + "}", "badUrl"},
        {"web_open", "{id: 'bad-id', url: 'example.com', " + frame + "}", "badUrl"},
        {"web_open", "{id: 'bad-id', url: 'file:///etc/hosts', " + frame + "}", "badUrl"},
        {"web_open", "{id: 'bad-id', url: 'https://example.com/', " + frame + "}", "badId"},
        {"web_open", "{id: '" + std::string(33, 'a') + "', url: 'https://example.com/', " + frame + "}", "badId"},
        {"web_open_file", "{id: 'bad id', path: 'notes.md', " + frame + "}", "notPage"},
        {"web_open_file", "{id: 'bad id', path: 'Websites/page.mht', " + frame + "}", "unsupported"},
        {"web_open_file", "{id: 'bad id', path: '../elsewhere/p.html', " + frame + "}", "outside"},
        {"web_open_file", "{id: 'bad id', path: 'Websites/none.html', " + frame + "}", "notFound"},
        {"web_open_file", "{id: 'bad id', path: 'notes.html', " + frame + "}", "notFound"},
        {"web_go", "{id: 'nope', to: 'Back'}", "noPage"},
        {"web_go", "{id: '', to: 'back'}", "badId"},
        {"web_place", "{id: 'nope', " + frame + ", visible: true}", "noPage"},
        {"web_close", "{id: 'nope'}", "noPage"},
        {"web_close", "{id: 'a b'}", "badId"},
        {"web_save", "{id: 'nope', title: 't'}", "noPage"},
        {"web_bookmark_capture", "{id: 'nope'}", "noPage"},
        {"web_bookmark_scroll", "{id: 'nope', y: 0, ratio: 0, quote: ''}", "noPage"},
        {"web_reveal_download", "{path: '/etc/hosts'}", "notDownloaded"},
    };
    // All cases go into one script that awaits each call before the next, so the answer at index i
    // belongs to the case at index i. A call that unexpectedly succeeds puts 'ok' in its place
    // instead of shifting the rest.
    std::string script = "const out = [];";
    for (const auto& c : cases)
        script += "out.push((await attempt('" + c.cmd + "', " + c.args + ")).error ?? 'ok');";
    script += "return out;";
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", script,
            [&](Json r) {
                // The count has to match before the loop, which uses the index of the case to read
                // the answer. It is an assertion so that a shorter list ends the check here.
                ASSERT_EQ(r.size(), cases.size());
                for (std::size_t i = 0; i < cases.size(); ++i)
                    EXPECT_EQ(r[i], cases[i].error) << cases[i].cmd << " " << cases[i].args;
            },
            next);
    });
    f.run(std::move(steps));
}

// One tab goes through all the steps, so each starts from the visibility, frame and history the
// previous one left. Steps cannot be reordered or dropped without changing what the later ones
// expect.
TEST(WebTabsGui, PlacingMovingAndClosing)
{
    varzo_test::WebFixture f;
    f.page("/one", "<!doctype html><title>one</title><body>one</body>");
    f.page("/two", "<!doctype html><title>two</title><body>two</body>");
    auto one = f.server.url("/one"), two = f.server.url("/two");
    // Gives a whole script body, with return and await included, unlike open_call, which gives an
    // expression to be placed inside one.
    auto place = [](std::string args) { return "return await attempt('web_place', {id: 't1', " + args + "});"; };
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        // A tab opened with no width is made 1 wide and shown.
        in_page(
            app, "main", "return await " + open_call("t1", one, 5, 6, 0, 40) + ";",
            [&app](Json r) {
                EXPECT_EQ(r, Json({{"ok", nullptr}}));
                auto* v = app.child("web-t1");
                ASSERT_NE(v, nullptr);
                EXPECT_TRUE(v->is_visible());
                EXPECT_EQ(v->frame().width, 1);
                EXPECT_EQ(v->frame().height, 40);
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // Placing treats an empty frame differently from opening: the width of 0 that was raised
        // to 1 by web_open hides the tab here, although visible is true.
        in_page(
            app, "main", place("x: 5, y: 6, width: 0, height: 40, visible: true"),
            [&app](Json) { EXPECT_FALSE(app.child("web-t1")->is_visible()); }, next);
    });
    steps.push_back([&](App& app, auto next) {
        // The limit is not zero itself: a height of 0.5 hides the tab as well, even with a width
        // of 100.
        in_page(
            app, "main", place("x: 5, y: 6, width: 100, height: 0.5, visible: true"),
            [&app](Json) { EXPECT_FALSE(app.child("web-t1")->is_visible()); }, next);
    });
    steps.push_back([&](App& app, auto next) {
        // A frame of usable size brings the hidden tab back without a new open, and this time the
        // position and size are taken over.
        in_page(
            app, "main", place("x: 30, y: 40, width: 10, height: 10, visible: true"),
            [&app](Json) {
                auto* v = app.child("web-t1");
                EXPECT_TRUE(v->is_visible());
                EXPECT_EQ(v->frame().x, 30);
                EXPECT_EQ(v->frame().y, 40);
                EXPECT_EQ(v->frame().width, 10);
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // Hiding keeps the frame.
        in_page(
            app, "main", place("x: 0, y: 0, width: 300, height: 200, visible: false"),
            [&app](Json) {
                auto* v = app.child("web-t1");
                EXPECT_FALSE(v->is_visible());
                // The request carried x 0 and a width of 300, but x is still the 30 from the step
                // before, so a hiding call does not apply the frame sent with it.
                EXPECT_EQ(v->frame().x, 30);
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // The number given to waitEvents counts all matching events since the start, not new ones,
        // so it rises by one with each move: 1 for the first page, 2 for the second, then 3, 4 and
        // 5 for back, forward and reload. Waiting between the moves keeps one from starting before
        // the load of the last has finished. The tab is still hidden during all of this, and its
        // loads are reported just the same.
        in_page(
            app, "main",
            "await waitEvents((e) => e.kind === 'load' && !e.loading); await " + open_call("t1", two) +
                "; await waitEvents((e) => e.kind === 'load' && !e.loading, 2);"
                "const back = await attempt('web_go', {id: 't1', to: 'back'});"
                "await waitEvents((e) => e.kind === 'load' && !e.loading, 3);"
                "const forward = await attempt('web_go', {id: 't1', to: 'forward'});"
                "await waitEvents((e) => e.kind === 'load' && !e.loading, 4);"
                "const reload = await attempt('web_go', {id: 't1', to: 'reload'});"
                "await waitEvents((e) => e.kind === 'load' && !e.loading, 5);"
                "const bad = await attempt('web_go', {id: 't1', to: 'Back'});"
                "return [back, forward, reload, bad, seen((e) => e.kind === 'load' && !e.loading).map((e) => e.url)];",
            [&](Json r) {
                EXPECT_EQ(r[0], Json({{"ok", nullptr}}));
                EXPECT_EQ(r[3], Json({{"error", "badMove"}}));
                // The finished loads in order: page one, page two, back to one, forward to two,
                // and two again by the reload. The refused move Back, whose capital letter makes
                // it unknown, adds no sixth entry.
                EXPECT_EQ(r[4], Json::array({one, two, one, two, two}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // Closed: the label is free at once, and a new open makes a fresh view.
        in_page(
            app, "main",
            "const closed = await attempt('web_close', {id: 't1'});"
            "const again = await attempt('web_close', {id: 't1'});"
            "const opened = await attempt('web_open', {id: 't1', url: '" +
                two +
                "', x: 1, y: 2, width: 30, height: 40});"
                "return [closed, again, opened];",
            [&app](Json r) {
                // The second close runs right after the first has answered and already finds no
                // tab, so nothing of the old one lingers under the id when the third call opens it
                // again.
                EXPECT_EQ(r, Json::array({{{"ok", nullptr}}, {{"error", "noPage"}}, {{"ok", nullptr}}}));
                auto* v = app.child("web-t1");
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v->frame().width, 30); // made anew at the new frame
            },
            next);
    });
    f.run(std::move(steps));
}

// Tabs belong to the window whose page opened them. Four tabs are spread over three windows, so
// that losing one owner can be told apart from losing them all.
TEST(WebTabsGui, AReloadOrADestroyedWindowTakesItsTabsAlong)
{
    varzo_test::WebFixture f;
    f.page("/p", "<!doctype html><title>p</title><body>p</body>");
    auto p = f.server.url("/p");
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        // Four pages open at once; the check waits for every answer.
        auto left = std::make_shared<int>(4);
        auto answered = [&app, left, next] {
            // The first three answers take the count from 4 to 1 and stop here; the fourth brings
            // it to 0 and moves on. This calls next once, whatever order the answers come in. The
            // count is a plain integer, so the continuations must not run on several threads at a
            // time.
            if (--*left) return;
            // Only m1 and m2 were opened from main, so the tabs of the other two windows must not
            // be counted among its children.
            EXPECT_EQ(app.window("main")->children().size(), 2u);
            next();
        };
        auto ok = [](Json r) { EXPECT_EQ(r, Json({{"ok", nullptr}})); };
        in_page(app, "main", "return await " + open_call("m1", p) + ";", ok, answered);
        in_page(app, "main", "return await " + open_call("m2", p) + ";", ok, answered);
        in_page(app, "win-2", "return await " + open_call("w1", p) + ";", ok, answered);
        in_page(app, "win-3", "return await " + open_call("x1", p) + ";", ok, answered);
    });
    steps.push_back([&](App& app, auto next) {
        // The interface of win-2 reloads: its tab goes, the others stay.
        app.window("win-2")->webview().reload();
        // The reload does not remove the tab before it returns, so the condition is polled instead
        // of checked straight away.
        varzo_test::when([&app] { return app.child("web-w1") == nullptr; }, next);
    });
    steps.push_back([&](App& app, auto next) {
        EXPECT_NE(app.child("web-m1"), nullptr);
        EXPECT_NE(app.child("web-m2"), nullptr);
        EXPECT_NE(app.child("web-x1"), nullptr);
        // A destroyed window's tabs go with it and their labels are free again.
        app.window("win-3")->destroy();
        // Unlike the reload above, destroying a window is checked without waiting: the tab must be
        // gone by the time destroy returns.
        EXPECT_EQ(app.child("web-x1"), nullptr);
        varzo_test::after(0, next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return await " + open_call("x1", p) + ";",
            [&app](Json r) {
                EXPECT_EQ(r, Json({{"ok", nullptr}}));
                ASSERT_NE(app.child("web-x1"), nullptr);
                // The id last belonged to a tab of win-3. Had the old entry survived, the open
                // would have counted as a second one and not have made a tab owned by main.
                EXPECT_EQ(app.child("web-x1")->window().label(), "main");
            },
            next);
    });
    f.run(std::move(steps), {"main", "win-2", "win-3"});
}

// The saved page is given three links, one inside itself, one to another saved page and one to a
// web page, and the loads that start show which were allowed.
TEST(WebTabsGui, ASavedPageLoadsItselfAndWebPagesButNoOtherFile)
{
    varzo_test::WebFixture f;
    f.page("/web", "<!doctype html><title>web</title><body>web</body>");
    std::filesystem::create_directories(f.root / "Websites");
    // The file is there to be loaded, so its absence from the list of loads comes from the refusal
    // and not from a broken link.
    varzo_test::write_file(f.root / "Websites" / "Other.html", "<!doctype html><title>other</title>");
    // The ending in capitals checks that the page type is recognised regardless of case. The block
    // of 3000 px puts the heading far below a view 200 px high, so jumping to it must scroll well
    // past 1000.
    varzo_test::write_file(f.root / "Websites" / "Page.HTML",
        "<!doctype html><title>saved</title><body><a id='down' href='#end'>down</a>"
        "<a id='other' href='Other.html'>other</a><a id='web' href='" +
            f.server.url("/web") + "'>web</a><div style='height:3000px'></div><h2 id='end'>end</h2></body>");
    // Runs a script in the tab and passes its value to check. When the evaluation fails, check is
    // skipped, as there is no value to read, but the failure is already recorded by then.
    auto tab = [&](App& app, std::string script, std::function<void(Json)> check, std::function<void()> next) {
        f.off_ui(
            [&app, script, check] {
                auto r = desktop::web::webview_eval(app, "web-s1", script, false);
                EXPECT_TRUE(r) << r.error();
                if (r)
                    check(*r);
            },
            next);
    };
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "const r = await attempt('web_open_file', {id: 's1', path: 'Websites/Page.HTML', x: 0, y: 0, width: 300,"
            " height: 200, bookmark: null});"
            "await waitEvents((e) => e.kind === 'load' && !e.loading); return r;",
            [](Json r) {
                EXPECT_EQ(r, Json({{"ok", nullptr}}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // The click sets the fragment, and one animation frame is awaited before reading the
        // scroll position so that the jump has taken effect.
        tab(
            app,
            "(async () => { document.getElementById('down').click(); await new Promise(requestAnimationFrame);"
            " return [location.hash, scrollY > 1000]; })()",
            [](Json r) {
                EXPECT_EQ(r, Json::array({"#end", true}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // The other saved page is refused; the web page after it loads.
        tab(
            app, "(() => { document.getElementById('other').click(); document.getElementById('web').click(); })()",
            [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "await waitEvents((e) => e.kind === 'title' && e.title === 'web');"
            "return seen((e) => e.kind === 'load' && e.loading).map((e) => e.url.split('/').pop());",
            [](Json r) {
                // Each address is cut down to its last path part. Other.html is missing because it
                // was refused, and there is no Page.HTML#end either, so the jump within the page
                // did not count as a load. The web link was clicked last, so its title arriving
                // means the refused click has been handled too.
                EXPECT_EQ(r, Json::array({"Page.HTML", "web"}));
            },
            next);
    });
    f.run(std::move(steps));
}
