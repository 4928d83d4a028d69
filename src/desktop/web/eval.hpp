#pragma once
// Page-script evaluation in web tabs: a script's awaited value as JSON, in the isolated world
// of the program's page scripts or in the page's own, and document-start scripts. Each call
// reaches the tab's web view on the UI thread and waits on the calling runtime thread, never
// on the UI thread.

#include <chrono>
#include <expected>
#include <string>

#include "framework/app.hpp"

namespace app_lib::desktop::web {

inline constexpr std::chrono::milliseconds kEvalLimit {180'000};
inline constexpr std::chrono::milliseconds kInstallLimit {10'000};

// The awaited value of the expression `script` in the tab `label`: its JSON (null for
// undefined), "timeout" after `limit`, the error's text, or the JSON parser's error text.
[[nodiscard]] auto webview_eval(framework::App& app, const std::string& label, const std::string& script, bool isolated,
    std::chrono::milliseconds limit = kEvalLimit) -> std::expected<framework::Json, std::string>;

// Adds `script` to the tab at document start, main frame, isolated world, and allows element
// full screen: "timeout" when that did not happen within `limit`.
[[nodiscard]] auto web_add_scripts(framework::App& app, const std::string& label, const std::string& script,
    std::chrono::milliseconds limit = kInstallLimit) -> std::expected<void, std::string>;

// The function body that evaluates `script` as one awaited expression and returns its JSON text.
[[nodiscard]] std::string eval_body(const std::string& script);

}
