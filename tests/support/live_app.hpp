#pragma once
// Runs steps inside a live application (GUI tests): the app is built from `windows`, and once
// every created window has loaded its page the steps run one after another, each handing over
// through `next`; after the last one the app exits. A 120 s watchdog fails a hung test.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace varzo_test {

using Step = std::function<void(app_lib::framework::App&, std::function<void()> next)>;

void run_app(const app_lib::framework::AssetTable& table, std::vector<app_lib::framework::WindowDefinition> windows,
    app_lib::framework::IpcHandler handler, std::vector<Step> steps);
// The same with the application's own page-load hook, called before the step runner's, and the
// folder of web process extensions for its app windows.
void run_app(const app_lib::framework::AssetTable& table, std::vector<app_lib::framework::WindowDefinition> windows,
    app_lib::framework::IpcHandler handler, std::vector<Step> steps, app_lib::framework::PageLoadHook page_load,
    std::optional<std::filesystem::path> web_extensions = std::nullopt);

// Runs `fn` on the UI thread after `ms` milliseconds.
void after(unsigned ms, std::function<void()> fn);

// Runs `function_body` as an async function in the page of window `label`, expects it to
// resolve, hands its value to `check` as JSON, then calls `next`.
void call_page(app_lib::framework::App& app, const std::string& label, const std::string& function_body,
    std::function<void(app_lib::framework::Json)> check, std::function<void()> next);

// A 400×300 window definition with that label.
[[nodiscard]] app_lib::framework::WindowDefinition window_def(std::string label);

}
