// The page scripts of tabs under real X input (xdotool): the Ask button over a selection,
// the right-click menu and its rows, Copy into the clipboard (xclip), focus reports and
// Ctrl+D in a saved page.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/web/eval.hpp"
#include "desktop/web/page_scripts.hpp"
#include "desktop/web/web_fixture.hpp"

using namespace app_lib;
using framework::App;
using framework::Json;
using varzo_test::in_page;
using varzo_test::Step;

namespace {

// The tab covers the window from (kLeft, kTop), so a page point is that much further.
constexpr int kLeft = 10;
constexpr int kTop = 20;

std::string run_text(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (auto n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

struct Scripted {
    varzo_test::WebFixture f;
    std::string label = "web-s1";
    std::atomic<int> system_menus {0}; // the web view's own context menu was shown
    std::atomic<int> dismissed {0};

    void watch_menus(App& app)
    {
        auto* view = app.child(label)->native();
        g_signal_connect(view, "context-menu",
            G_CALLBACK(+[](GtkWidget*, GObject* menu, GdkEvent*, GObject*, gpointer self) -> gboolean {
                // A page that cancels the event still asks, with an empty menu that never shows.
                if (webkit_context_menu_get_n_items(WEBKIT_CONTEXT_MENU(menu)) > 0)
                    ++static_cast<Scripted*>(self)->system_menus;
                return FALSE;
            }),
            this);
        g_signal_connect(view, "context-menu-dismissed",
            G_CALLBACK(+[](GtkWidget*, gpointer self) { ++static_cast<Scripted*>(self)->dismissed; }), this);
    }
    static void wait_count(const std::atomic<int>& counter, int value)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (counter < value && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(counter, value);
    }

    // A page script's value in the tab (page world).
    Json eval(App& app, const std::string& script)
    {
        auto r = desktop::web::webview_eval(app, label, script, false);
        EXPECT_TRUE(r) << script << ": " << r.error();
        return r ? *r : Json();
    }
    // Screen point of a page point.
    std::string at(App& app, double x, double y)
    {
        int ox = 0, oy = 0;
        framework::post_and_wait(
            [&] { gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(app.window("main")->native())), &ox, &oy); });
        return std::to_string(int(ox + kLeft + x)) + " " + std::to_string(int(oy + kTop + y));
    }
    // A number of an evaluated list; a failed evaluation has failed the test already.
    static double n(const Json& list, std::size_t i)
    {
        return list.is_array() && i < list.size() && list[i].is_number() ? list[i].get<double>() : -1000;
    }
    void xdo(const std::string& args) { EXPECT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    // Waits (polling the page) until the expression is true.
    void until(App& app, const std::string& expression)
    {
        auto r = desktop::web::webview_eval(app, label,
            "new Promise((ok, no) => { const end = performance.now() + 20000; const look = () => {"
            " if (" +
                expression + ") return ok(true); if (performance.now() > end) return no('never: ' + " +
                Json(expression).dump() + "); requestAnimationFrame(look); }; look(); })",
            false, std::chrono::seconds(30));
        EXPECT_TRUE(r) << r.error();
    }
};

// Opens the tab over most of the window and waits until its page has loaded.
Step open_tab(Scripted& s, std::string call)
{
    return [&s, call](App& app, auto next) {
        in_page(
            app, "main",
            "const r = await " + call + "; await waitEvents((e) => e.kind === 'load' && !e.loading); return r;",
            [](Json r) {
                EXPECT_EQ(r, Json({{"ok", nullptr}}));
            },
            next);
    };
}

std::string web_open(const std::string& url, const std::string& extra)
{
    return "attempt('web_open', {id: 's1', url: '" + url + "', x: " + std::to_string(kLeft) +
        ", y: " + std::to_string(kTop) + ", width: 760, height: 560" + extra + "})";
}

const char* kText = R"(<!doctype html><html><head><title>text</title><style>
body { margin: 0; font: 16px/20px sans-serif; } p { margin: 0 0 0 40px; width: 600px; }</style></head><body>
<p id="first" style="margin-top: 100px">Alpha beta gamma delta epsilon zeta eta theta</p>
<p id="long"></p>
<input id="field" value="typed text" style="margin: 20px 40px; width: 200px">
</body></html>)";

}

TEST(WebScriptsGui, AskButtonFollowsTheSelectionAndHandsThePassageOver)
{
    Scripted s;
    s.f.page("/text", kText);
    std::string passage;
    std::vector<Step> steps;
    steps.push_back(open_tab(s, web_open(s.f.server.url("/text"), ", ask: 'Ask', copy: 'Copy'")));
    steps.push_back([&](App& app, auto next) {
        s.f.off_ui(
            [&] {
                // A drag over the first line selects it; the release shows the button above it.
                auto r = s.eval(app,
                    "(() => { const b = document.getElementById('first').getBoundingClientRect();"
                    " return [b.left, b.top, b.height]; })()");
                double y = s.n(r, 1) + s.n(r, 2) / 2;
                s.xdo("mousemove " + s.at(app, s.n(r, 0) + 1, y) + " mousedown 1 mousemove " +
                    s.at(app, s.n(r, 0) + 200, y) + " mouseup 1");
                s.until(app,
                    "document.querySelector('varzo-ask') && document.querySelector('varzo-ask').style.display === "
                    "'block'");
                auto placed = s.eval(app, R"((() => {
                    const rect = getSelection().getRangeAt(0).getBoundingClientRect();
                    const host = document.querySelector('varzo-ask');
                    const w = host.offsetWidth, h = host.offsetHeight;
                    const left = Math.min(Math.max(8, rect.left + rect.width / 2 - w / 2), innerWidth - w - 8);
                    const top = rect.top - h - 8 >= 8 ? rect.top - h - 8 : rect.bottom + 8;
                    return [parseFloat(host.style.left) - left, parseFloat(host.style.top) - top, rect.top - h - 8 >= 8];
                  })())");
                EXPECT_EQ(placed, Json::array({0, 0, true}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // A press on the chip keeps the selection; the click hands the passage over.
        s.f.off_ui(
            [&] {
                auto b = s.eval(app,
                    "(() => { const r = document.querySelector('varzo-ask').getBoundingClientRect();"
                    " return [r.left + r.width / 2, r.top + r.height / 2, getSelection().toString()]; })()");
                passage = b.is_array() ? b[2].get<std::string>() : "";
                s.xdo("mousemove " + s.at(app, s.n(b, 0), s.n(b, 1)) + " click 1");
                s.until(app, "document.querySelector('varzo-ask').style.display === 'none'");
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return (await waitEvents((e) => e.kind === 'ask'))[0].raw;",
            [&](Json r) {
                EXPECT_TRUE(passage.starts_with("Alpha beta")) << passage;
                EXPECT_EQ(r, Json({{"kind", "ask"}, {"id", "s1"}, {"text", passage}}).dump());
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // 5000 units whose 4000th is the first half of an emoji: the whole pair stays out.
        s.f.off_ui(
            [&] {
                s.xdo("mousemove " + s.at(app, 700, 500) + " click 1"); // the Ask gave the app's page the keyboard
                s.eval(app, R"((() => {
                    const p = document.getElementById('long');
                    p.textContent = 'x'.repeat(3999) + '\u{1F600}' + 'y'.repeat(999);
                    const range = document.createRange();
                    range.selectNodeContents(p);
                    getSelection().removeAllRanges();
                    getSelection().addRange(range);
                    window.scrollTo(0, 0);
                  })())");
                s.xdo("key shift"); // a key release places the button
                s.until(app, "document.querySelector('varzo-ask').style.display === 'block'");
                auto b = s.eval(app,
                    "(() => { const r = document.querySelector('varzo-ask').getBoundingClientRect();"
                    " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
                s.xdo("mousemove " + s.at(app, s.n(b, 0), s.n(b, 1)) + " click 1");
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return (await waitEvents((e) => e.kind === 'ask', 2))[1].text;",
            [](Json r) { EXPECT_EQ(r.get<std::string>(), std::string(3999, 'x')); }, next);
    });
    s.f.run(std::move(steps), {"main"}, {780, 600});
}

TEST(WebScriptsGui, MenuRowsCopyAndTheAskButtonMakingWay)
{
    Scripted s;
    s.f.page("/text", kText);
    auto menu_height = "(() => { const m = document.querySelector('varzo-menu');"
                       " return m && m.style.display === 'block' ? m.getBoundingClientRect().height : 0; })()";
    auto chip_shown =
        "(() => { const a = document.querySelector('varzo-ask'); return !!a && a.style.display === 'block'; })()";
    std::vector<Step> steps;
    steps.push_back(open_tab(s, web_open(s.f.server.url("/text"), ", ask: 'Ask', copy: 'Copy'")));
    steps.push_back([&](App& app, auto next) {
        s.watch_menus(app);
        s.f.off_ui(
            [&] {
                // No selection: nothing to offer, the system's menu opens instead.
                s.xdo("mousemove " + s.at(app, 300, 300) + " click 1 click 3");
                Scripted::wait_count(s.system_menus, 1);
                EXPECT_EQ(s.eval(app, menu_height), 0);
                s.xdo("key Escape");
                Scripted::wait_count(s.dismissed, 1);

                // A selection in the text: Ask and Copy.
                auto line = s.eval(app,
                    "(() => { const b = document.getElementById('first').getBoundingClientRect();"
                    " return [b.left, b.top + b.height / 2]; })()");
                double x = s.n(line, 0), y = s.n(line, 1);
                s.xdo("mousemove " + s.at(app, x + 1, y) + " mousedown 1 mousemove " + s.at(app, x + 120, y) +
                    " mouseup 1");
                s.until(app, chip_shown);
                auto selected = s.eval(app, "getSelection().toString()").get<std::string>();
                EXPECT_FALSE(selected.empty());
                s.xdo("mousemove " + s.at(app, x + 20, y) + " click 3");
                s.until(app, std::string(menu_height) + " > 0");
                EXPECT_EQ(s.system_menus, 1);
                EXPECT_EQ(s.eval(app, chip_shown), false); // the chip made way
                auto two_rows = s.eval(app, menu_height).get<double>();
                EXPECT_GT(two_rows, 50);
                EXPECT_LT(two_rows, 90);
                // A key while the menu is shown does not bring the chip back (the chip would be placed
                // one frame after the key's release).
                s.eval(app, "(window.keyups = 0, document.addEventListener('keyup', () => keyups++))");
                s.xdo("key shift");
                s.until(app, "window.keyups === 1");
                s.eval(app, "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())))");
                EXPECT_EQ(s.eval(app, chip_shown), false);

                // Copy, the second row, puts the selection on the clipboard.
                auto m = s.eval(app,
                    "(() => { const r = document.querySelector('varzo-menu').getBoundingClientRect();"
                    " return [r.left + 30, r.top + r.height * 0.72]; })()");
                s.xdo("mousemove " + s.at(app, s.n(m, 0), s.n(m, 1)) + " click 1");
                s.until(app, std::string(menu_height) + " === 0");
                std::string copied;
                for (int i = 0; i < 200 && copied != selected; ++i) // the owner answers once it has taken the clipboard
                    copied = run_text("xclip -o -selection clipboard 2>/dev/null");
                EXPECT_EQ(copied, selected);
                // With the menu closed, a key press lets the chip come back over the selection.
                s.xdo("key shift");
                s.until(app, chip_shown);

                // A right-click into a text field always gets the page's own menu.
                auto field = s.eval(app,
                    "(() => { const b = document.getElementById('field').getBoundingClientRect();"
                    " return [b.left + 20, b.top + b.height / 2]; })()");
                s.xdo("mousemove " + s.at(app, s.n(field, 0), s.n(field, 1)) + " click 3");
                Scripted::wait_count(s.system_menus, 2);
                EXPECT_EQ(s.eval(app, menu_height), 0);
                s.xdo("key Escape");
                Scripted::wait_count(s.dismissed, 2);
            },
            next);
    });
    s.f.run(std::move(steps), {"main"}, {780, 600});
}

TEST(WebScriptsGui, FocusReportsComeOncePerBurst)
{
    Scripted s;
    s.f.page("/text", kText);
    std::vector<Step> steps;
    steps.push_back(open_tab(s, web_open(s.f.server.url("/text"), "")));
    steps.push_back([&](App& app, auto next) {
        app.window("main")->webview().focus(); // the app's page has the keyboard, not the tab
        s.f.off_ui(
            [&] {
                s.eval(app, "(window.downs = 0, document.addEventListener('pointerdown', () => downs++, true))");
                // Unfocused: told, and not again 100 ms later. Focused: told after 1.8 s, not after
                // 0.8 s more, told again after 2 s.
                s.xdo("mousemove " + s.at(app, 300, 300) +
                    " click 1 sleep 0.1 click 1 sleep 1.7 click 1 sleep 0.8 click 1 sleep 2 click 1");
                s.until(app, "window.downs === 5");
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        app.emit_to("main", "marker", Json::object());
        in_page(
            app, "main",
            "await waitEvents((e) => e.name === 'marker');"
            "return seen((e) => e.kind === 'focus').map((e) => e.raw);",
            [](Json r) {
                EXPECT_EQ(r,
                    Json::array({R"({"kind":"focus","id":"s1"})", R"({"kind":"focus","id":"s1"})",
                        R"({"kind":"focus","id":"s1"})"}));
            },
            next);
    });
    s.f.run(std::move(steps), {"main"}, {780, 600});
}

TEST(WebScriptsGui, BookmarksInASavedPage)
{
    Scripted s;
    std::filesystem::create_directories(s.f.root / "Websites");
    std::string filler;
    for (int i = 0; i < 60; ++i)
        filler += "<p>Paragraph number " + std::to_string(i) + " of the saved page</p>";
    varzo_test::write_file(s.f.root / "Websites" / "Saved.html",
        "<!doctype html><html><head><title>  Saved   page </title><style>body { margin: 0; font: 16px/20px sans-serif; "
        "}"
        " p, h1, h2 { margin: 0 0 10px 40px; }</style></head><body><h1>Chapter One</h1>" +
            filler + "<h2>Chapter Two</h2><p>The end of it all</p></body></html>");
    s.f.page("/live", kText);
    auto menu_height = "(() => { const m = document.querySelector('varzo-menu');"
                       " return m && m.style.display === 'block' ? m.getBoundingClientRect().height : 0; })()";
    std::vector<Step> steps;
    steps.push_back(open_tab(s,
        "attempt('web_open_file', {id: 's1', path: 'Websites/Saved.html', x: " + std::to_string(kLeft) + ", y: " +
            std::to_string(kTop) + ", width: 760, height: 560, ask: 'Ask', bookmark: 'Bookmark this spot'})"));
    steps.push_back([&](App& app, auto next) {
        s.f.off_ui(
            [&] {
                // No selection in a saved page: the bookmark row alone; it hands over the line pressed.
                auto p = s.eval(app,
                    "(() => { const b = document.querySelectorAll('p')[2].getBoundingClientRect();"
                    " return [b.left + 60, b.top + b.height / 2]; })()");
                s.xdo("mousemove " + s.at(app, s.n(p, 0), s.n(p, 1)) + " click 1 click 3");
                s.until(app, std::string(menu_height) + " > 0");
                auto one_row = s.eval(app, menu_height).get<double>();
                EXPECT_GT(one_row, 25);
                EXPECT_LT(one_row, 50);
                auto m = s.eval(app,
                    "(() => { const r = document.querySelector('varzo-menu').getBoundingClientRect();"
                    " return [r.left + 30, r.top + r.height / 2]; })()");
                s.xdo("mousemove " + s.at(app, s.n(m, 0), s.n(m, 1)) + " click 1");
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return (await waitEvents((e) => e.name === 'web-bookmark'))[0];",
            [](Json r) {
                EXPECT_EQ(r["id"], "s1");
                EXPECT_EQ(r["key"], true);
                EXPECT_EQ(r["title"], "Saved page");
                EXPECT_EQ(r["heading"], "Chapter One");
                // The quote runs from the caret at the press; the line is brought back 12 px.
                std::string line = "Paragraph number 2 of the saved page";
                auto quote = r["quote"].get<std::string>();
                EXPECT_GE(quote.size(), 8u);
                EXPECT_TRUE(line.ends_with(quote)) << quote;
                ASSERT_TRUE(r.contains("point"));
                EXPECT_EQ(r["y"], r["point"]["y"].get<double>() - 12);
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        s.f.off_ui(
            [&] {
                // Ctrl+D in the page: the place at the top of the view, scrolled down a bit.
                s.eval(app, "window.scrollTo(0, 300)");
                s.xdo("mousemove " + s.at(app, 700, 500) + " click 1 key ctrl+d");
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main", "return (await waitEvents((e) => e.name === 'web-bookmark', 2))[1];",
            [](Json r) {
                EXPECT_EQ(r["key"], true);
                EXPECT_EQ(r["y"], 300);
                EXPECT_FALSE(r.contains("point"));
                EXPECT_GT(r["ratio"].get<double>(), 0);
                EXPECT_TRUE(r["quote"].get<std::string>().starts_with("Paragraph number")) << r["quote"];
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // The app asks for the place itself, then brings the view back to it.
        in_page(
            app, "main",
            "const captured = await attempt('web_bookmark_capture', {id: 's1'});"
            "const place = (await waitEvents((e) => e.name === 'web-bookmark', 3))[2];"
            "const found = await attempt('web_bookmark_scroll', {id: 's1', y: 0, ratio: 0, quote: 'The end of it "
            "all'});"
            "const lost = await attempt('web_bookmark_scroll', {id: 's1', y: 0, ratio: 1, quote: 'not in the page'});"
            "const none = await attempt('web_bookmark_scroll', {id: 's1', y: 0, ratio: 0.5, quote: '  '});"
            "return [captured, place.key, place.y, found, lost, none];",
            [](Json r) {
                EXPECT_EQ(r[0], Json({{"ok", nullptr}}));
                EXPECT_EQ(r[1], false);
                EXPECT_EQ(r[2], 300);
                EXPECT_EQ(r[3], Json({{"ok", true}}));
                EXPECT_EQ(r[4], Json({{"ok", false}}));
                EXPECT_EQ(r[5], Json({{"ok", true}}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) {
        // A live page: no places are taken, but scrolling to one works.
        in_page(
            app, "main",
            "await attempt('web_open', {id: 's1', url: '" + s.f.server.url("/live") +
                "', x: 0, y: 0, width: 10, height: 10});"
                "await waitEvents((e) => e.kind === 'load' && !e.loading && e.url.startsWith('http'));"
                "return [await attempt('web_bookmark_capture', {id: 's1'}),"
                " await attempt('web_bookmark_scroll', {id: 's1', y: 0, ratio: 0, quote: ''})];",
            [](Json r) {
                EXPECT_EQ(r[0], Json({{"error", "notSaved"}}));
                EXPECT_EQ(r[1], Json({{"ok", true}}));
            },
            next);
    });
    s.f.run(std::move(steps), {"main"}, {780, 600});
}
