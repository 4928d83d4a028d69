#pragma once
// The live application for web-tab GUI tests: app windows whose page calls the real command
// table (`invoke`) and records its events, a workspace "ws", and a loopback HTTP server
// whose pages the tabs load.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/os/opener.hpp"
#include "desktop/vault/state.hpp"
#include "desktop/web/tabs.hpp"
#include "framework/app.hpp"
#include "framework/ipc_access.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "framework/thread.hpp"
#include "lib/commands/table.hpp"
#include "lib/dispatcher.hpp"
#include "support/http_server.hpp"
#include "support/live_app.hpp"
#include "support/packed_assets.hpp"
#include "support/temp_dir.hpp"

namespace varzo_test {

inline constexpr const char* kWebPage = R"(<!doctype html><html><head><title>app</title><style>
html, body { margin: 0; background: #ffffff; }</style><script>
window.invoke = async (cmd, args) => {
  const res = await fetch('/__ipc/' + encodeURIComponent(cmd), { method: 'POST',
    headers: { 'content-type': 'application/json' }, body: JSON.stringify(args ?? {}) });
  if (!res.ok) throw await res.text();
  return await res.json();
};
window.attempt = async (cmd, args) => { try { return { ok: await invoke(cmd, args) }; } catch (e) { return { error: String(e) }; } };
window.events = [];
window.__varzo_listen && window.__varzo_listen((name, payload) => window.events.push({ name, ...payload, raw: JSON.stringify(payload) }));
window.seen = (pred) => window.events.filter(pred);
// Resolves with the events matching `pred` once there are `count` of them.
window.waitEvents = (pred, count = 1, ms = 30000) => new Promise((resolve, reject) => {
  const end = performance.now() + ms;
  const look = () => {
    const got = seen(pred);
    if (got.length >= count) return resolve(got);
    if (performance.now() > end) return reject('no such event: ' + JSON.stringify(events));
    setTimeout(look, 10);
  };
  look();
});
</script></head><body>app</body></html>)";

class RecordingOpener final : public app_lib::desktop::os::Opener {
public:
    auto reveal(const std::filesystem::path& item) -> std::expected<void, std::string> override
    {
        std::lock_guard guard(lock);
        revealed.push_back(item);
        return {};
    }
    auto open_path(const std::string&) -> std::expected<void, std::string> override { return {}; }
    std::mutex lock;
    std::vector<std::filesystem::path> revealed;
};

struct WebFixture {
    TempDir dir;
    std::filesystem::path root = dir / "Sources" / "ws";
    std::shared_ptr<app_lib::desktop::vault::VaultState> vault =
        std::make_shared<app_lib::desktop::vault::VaultState>(dir / "desktop.json",
            app_lib::desktop::vault::VaultConfig {
                (dir / "Wiki").native(), (dir / "Sources").native(), "ws", {}, std::nullopt});
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    app_lib::framework::StateRegistry states;
    app_lib::framework::Runtime runtime;
    app_lib::Dispatcher dispatcher {states, runtime, app_lib::commands::table()};
    PackedAssets assets {{{"index.html", kWebPage}}};

    // Pages of the server by path (the query is not part of the key); anything else is 404.
    std::mutex pages_lock;
    std::map<std::string, HttpResponse> pages;
    HttpServer server {[this](const std::string& path) {
        std::lock_guard guard(pages_lock);
        auto it = pages.find(path.substr(0, path.find('?')));
        return it != pages.end() ? it->second : HttpResponse {404, "text/plain", {}, "missing"};
    }};
    std::vector<std::thread> workers;

    WebFixture() { std::filesystem::create_directories(root); }
    ~WebFixture()
    {
        for (auto& w : workers)
            w.join();
    }

    void page(const std::string& path, std::string html)
    {
        std::lock_guard guard(pages_lock);
        pages[path] = HttpResponse {200, "text/html; charset=utf-8", {}, std::move(html)};
    }

    // Runs the steps in a live app with these windows; the first step registers the states.
    void run(std::vector<Step> steps, std::vector<std::string> labels = {"main"},
        app_lib::framework::LogicalSize size = {400, 300})
    {
        std::vector<app_lib::framework::WindowDefinition> windows;
        for (auto& l : labels) {
            windows.push_back(window_def(l));
            windows.back().size = size;
        }
        steps.insert(steps.begin(), [this](app_lib::framework::App& app, std::function<void()> next) {
            states.manage(std::shared_ptr<app_lib::framework::App>(&app, [](app_lib::framework::App*) {}));
            states.manage(vault);
            states.manage<app_lib::desktop::os::Opener>(opener);
            next();
        });
        auto handler = [this](app_lib::framework::IpcRequest&& request, app_lib::framework::Responder&& responder) {
            if (auto refusal = app_lib::framework::refuse_caller(request, app_lib::framework::app_origin("varzo"))) {
                responder.reject(*refusal);
                return;
            }
            dispatcher.handle(std::move(request), std::move(responder));
        };
        // The application's own hook: a page starting in an app window closes its tabs.
        auto hook = [](app_lib::framework::WebView& view, app_lib::framework::PageLoad what) {
            if (what == app_lib::framework::PageLoad::Started)
                app_lib::desktop::web::close_pages_of(view.window());
        };
        run_app(assets.table(), std::move(windows), handler, std::move(steps), hook);
    }

    // Runs `fn` off the UI thread (it may wait there), then the next step.
    void off_ui(std::function<void()> fn, std::function<void()> next)
    {
        workers.emplace_back([fn = std::move(fn), next = std::move(next)] {
            fn();
            app_lib::framework::post(next);
        });
    }
};

// Runs `next` once `done` holds, looking again every 10 ms on the UI thread.
inline void when(std::function<bool()> done, std::function<void()> next)
{
    if (done()) {
        next();
        return;
    }
    after(10, [done = std::move(done), next = std::move(next)]() mutable { when(std::move(done), std::move(next)); });
}

// Runs an async function body in an app window's page; `check` gets its JSON value.
inline void in_page(app_lib::framework::App& app, const std::string& label, const std::string& body,
    std::function<void(app_lib::framework::Json)> check, std::function<void()> next)
{
    app.window(label)->webview().call_async(body, [check, next](std::expected<std::string, std::string> r) {
        EXPECT_TRUE(r) << r.error();
        if (r)
            check(app_lib::framework::Json::parse(*r));
        next();
    });
}

}
