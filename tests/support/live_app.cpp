/*
 * Drives a real application from a test: run_app builds it, counts finished page loads, and starts
 * the step chain when the last created window is ready. Each step gets a callback that queues the
 * following one, and running out of steps ends the application. The locals that callbacks refer to
 * live in run_app's frame, which stays until run() returns. call_page and after() are helpers for
 * use within steps.
 */
#include "support/live_app.hpp"

#include <memory>

#include <glib.h>
#include <gtest/gtest.h>

#include "framework/thread.hpp"

namespace varzo_test {

using namespace app_lib::framework;

// Runs `fn` on the UI thread after `ms` milliseconds.
void after(unsigned ms, std::function<void()> fn)
{
    // GLib passes only a raw pointer to the callback, so the function moves to the heap. release()
    // gives up ownership, and the callback's unique_ptr frees it after its single run.
    auto box = std::make_unique<std::function<void()>>(std::move(fn));
    g_timeout_add(
        ms,
        +[](gpointer p) -> gboolean {
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
            (*f)();
            return G_SOURCE_REMOVE;
        },
        box.release());
}

void run_app(
    const AssetTable& table, std::vector<WindowDefinition> windows, IpcHandler handler, std::vector<Step> steps)
{
    run_app(table, std::move(windows), std::move(handler), std::move(steps), nullptr);
}

void run_app(const AssetTable& table, std::vector<WindowDefinition> windows, IpcHandler handler,
    std::vector<Step> steps, PageLoadHook page_load, std::optional<std::filesystem::path> web_extensions)
{
    AppConfig config;
    config.identifier = "com.varzo.test";
    config.scheme = "varzo";
    config.product_name = "ipc-test";
    config.assets = &table;
    config.windows = std::move(windows);
    config.unique = false;
    if (web_extensions) {
        config.web_extensions = std::move(web_extensions);
        config.web_extensions_data = config.scheme + "://localhost";
    }
    auto app = App::create(std::move(config));
    // ASSERT_TRUE returns from run_app only; the calling test goes on with the failure recorded.
    ASSERT_TRUE(app);
    (*app)->set_ipc_handler(std::move(handler));
    auto shared_steps = std::make_shared<std::vector<Step>>(std::move(steps));
    auto index = std::make_shared<std::size_t>(0);
    auto next = std::make_shared<std::function<void()>>();
    App* raw = app->get();
    *next = [raw, shared_steps, index, next] {
        if (*index >= shared_steps->size()) {
            raw->exit(0);
            return;
        }
        // The index moves on before the step runs, so a step may call `next` at once. With two
        // steps it goes 0, 1, 2, and the third call finds no step left and exits.
        auto& step = (*shared_steps)[(*index)++];
        step(*raw, [next] { post([next] { (*next)(); }); });
    };
    int loads = 0;
    std::size_t expected = 0;
    // Windows defined with `create` off load no page at startup and would keep the count from
    // being reached.
    for (const auto& w : (*app)->config().windows)
        expected += w.create ? 1 : 0;
    (*app)->on_page_load([&loads, expected, next, page_load](WebView& view, PageLoad what) {
        if (page_load)
            page_load(view, what);
        // Equality starts the steps once: with two windows the second load starts them, and a
        // reload during a step makes the count 3 and is ignored.
        if (what == PageLoad::Finished && ++loads == int(expected))
            (*next)();
    });
    // A watchdog: a hung page must fail the test, not the whole run. It goes with this app, so
    // it never fires into a later test's.
    struct Watchdog {
        App* app;
        guint source = 0;
    } watchdog {raw};
    watchdog.source = g_timeout_add_seconds(
        120,
        +[](gpointer w) -> gboolean {
            auto* dog = static_cast<Watchdog*>(w);
            // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the
            // cleanup after run() from removing it again.
            dog->source = 0;
            ADD_FAILURE() << "application test timed out";
            dog->app->exit(1);
            return G_SOURCE_REMOVE;
        },
        &watchdog);
    char arg0[] = "varzo-test";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ((*app)->run(1, argv), 0);
    if (watchdog.source)
        g_source_remove(watchdog.source);
}

void call_page(App& app, const std::string& label, const std::string& function_body,
    std::function<void(app_lib::framework::Json)> check, std::function<void()> next)
{
    app.window(label)->webview().call_async(function_body, [check, next](std::expected<std::string, std::string> r) {
        EXPECT_TRUE(r) << r.error();
        if (r)
            check(app_lib::framework::Json::parse(*r));
        // Called after a failure too, so the remaining steps run and the test needn't wait for the
        // watchdog.
        next();
    });
}

WindowDefinition window_def(std::string label)
{
    WindowDefinition d;
    d.label = std::move(label);
    d.size = {400, 300};
    return d;
}

}
