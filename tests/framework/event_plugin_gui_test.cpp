// Page-to-page events through the event plug-in, and the window-destroyed event.

#include <gtest/gtest.h>

#include <glib.h>

#include "framework/app.hpp"
#include "framework/plugins/event/event_plugin.hpp"
#include "framework/thread.hpp"
#include "support/packed_assets.hpp"

using namespace app_lib::framework;

namespace {

// Posts each command to the app's own IPC path as JSON. A reply that is not ok is thrown as its
// plain text, so a script can catch a refusal and return it as a string. Each event that arrives
// is appended to `got` as a [name, payload] pair, which keeps the order of arrival for the checks
// at the end.
const char* kPage = R"(<!doctype html><html><head><script>
window.emitEvent = async (cmd, args) => {
  const res = await fetch('/__ipc/' + encodeURIComponent('plugin:event|' + cmd), {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
  if (!res.ok) throw await res.text();
  return res.json();
};
window.got = [];
window.__varzo_listen((name, payload) => window.got.push([name, payload]));
</script></head><body></body></html>)";

WindowDefinition def(std::string label)
{
    WindowDefinition d;
    d.label = std::move(label);
    d.size = {300, 200};
    return d;
}

}

TEST(EventPlugin, EmitsBetweenAppWindowsAndAnnouncesDestroyedWindows)
{
    varzo_test::PackedAssets assets(std::map<std::string, std::string> {{"index.html", kPage}});
    AppConfig config;
    config.identifier = "com.varzo.test";
    config.scheme = "varzo";
    config.product_name = "event-test";
    config.assets = &assets.table();
    config.windows = {def("main"), def("win-1")};
    config.unique = false;
    auto app = App::create(std::move(config));
    ASSERT_TRUE(app);
    App& a = **app;
    a.add_plugin(std::make_unique<plugins::event::EventPlugin>(a));

    std::string main_got, win_got, refusal;
    int loads = 0;
    a.on_page_load([&](WebView&, PageLoad what) {
        // The count grows on finished loads alone, because the left side is tested first. The
        // script waits for the second one, so that both pages have registered their listeners
        // before anything is emitted; an event sent earlier could miss a page that is still
        // loading.
        if (what != PageLoad::Finished || ++loads != 2)
            return;
        // The awaits put the commands in a fixed order, which the checks on `main` rely on. The
        // last emit is expected to throw; were it taken, the script would return 'accepted' and
        // the search for the refusal text would fail.
        a.window("win-1")->webview().call_async(R"(
            await emitEvent('emit', { event: 'wiki-changed', payload: { from: 'win-1', n: 1 } });
            await emitEvent('emit_to', { target: 'main', event: 'only-main', payload: 2 });
            try { await emitEvent('emit', { event: 'bad name!', payload: 0 }); return 'accepted'; }
            catch (e) { return e; })",
            [&](std::expected<std::string, std::string> r) {
                refusal = r.value_or(r.error());
                // That an event did not arrive cannot be waited for, so win-1 gets 300 ms in which
                // a stray 'only-main' could still show up before its list is read.
                a.window("win-1")->webview().call_async(
                    "await new Promise((r) => setTimeout(r, 300)); return JSON.stringify(got);",
                    [&](std::expected<std::string, std::string> w) {
                        win_got = w.value_or(w.error());
                        // The window goes after its list has been read, since its page is needed
                        // for that. The script in `main` then polls every 20 ms until the
                        // announcement is in its list.
                        a.window("win-1")->destroy();
                        a.window("main")->webview().call_async(R"(
                            await new Promise((r) => { const t = setInterval(() => {
                              if (got.some((e) => e[0] === 'window-destroyed')) { clearInterval(t); r(); } }, 20); });
                            return JSON.stringify(got);)",
                            [&](std::expected<std::string, std::string> m) {
                                main_got = m.value_or(m.error());
                                a.exit(0);
                            });
                    });
            });
    });
    // Ends the run when one of the chained callbacks never comes; without it the main loop would
    // wait for an exit that nobody calls.
    g_timeout_add_seconds(
        60,
        +[](gpointer p) -> gboolean {
            ADD_FAILURE() << "timed out";
            static_cast<App*>(p)->exit(1);
            return G_SOURCE_REMOVE;
        },
        &a);
    char arg0[] = "event-test";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(a.run(1, argv), 0);

    EXPECT_NE(refusal.find("invalid args `event`"), std::string::npos) << refusal;
    // Parsed twice: the script returns a string made by JSON.stringify, and the call's result is
    // that string encoded as JSON once more.
    auto win = Json::parse(Json::parse(win_got).get<std::string>());
    // One entry: win-1 hears its own broadcast, but neither the event aimed at `main` nor the
    // refused one.
    ASSERT_EQ(win.size(), 1u) << win_got;
    EXPECT_EQ(win[0][0], "wiki-changed");
    auto main = Json::parse(Json::parse(main_got).get<std::string>());
    ASSERT_EQ(main.size(), 3u) << main_got;
    EXPECT_EQ(main[0], Json::parse(R"(["wiki-changed",{"from":"win-1","n":1}])"));
    EXPECT_EQ(main[1], Json::parse(R"(["only-main",2])"));
    EXPECT_EQ(main[2], Json::parse(R"(["window-destroyed",{"label":"win-1"}])"));
}
