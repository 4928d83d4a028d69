#pragma once
// Web tabs: outside pages and saved pages in child web views laid over an app window's page.
// The framework's registry of web views by label is the only record of the tabs; the
// interface decides which exist and sends their frames. What happens in a page reaches the
// interface as "web-page" events.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/os/opener.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/web/page_scripts.hpp"
#include "desktop/web/web.hpp"
#include "framework/app.hpp"

namespace app_lib::desktop::web {

// "web-" + the id (1 to 32 ASCII letters or digits), or "badId".
[[nodiscard]] auto label(std::string_view id) -> std::expected<std::string, std::string>;
// The tab's web view: "badId" or "noPage". UI thread.
[[nodiscard]] auto webview(framework::App& app, std::string_view id)
    -> std::expected<framework::ChildView*, std::string>;
// The normalised form of an absolute http or https address, or "badUrl".
[[nodiscard]] auto web_url(std::string_view text) -> std::expected<std::string, std::string>;
// An address a tab may load by itself: http, https, blob, "about:blank", "about:srcdoc".
[[nodiscard]] bool is_web(std::string_view address);
// The navigation rule of a tab: a web address, or the opened address itself (for a file
// address, any place in that file: the fragment does not count).
[[nodiscard]] bool may_load(std::string_view target, std::string_view opened);

// What a command learns of a tab on the UI thread. Any thread.
struct TabFacts {
    std::string label;
    std::string owner; // the owner window's label
    std::string url;
    std::string mime_type;
};
[[nodiscard]] auto tab_facts(framework::App& app, std::string_view id) -> std::expected<TabFacts, std::string>;

// Creates the tab (scripts installed, then navigated) or navigates the existing one. Runtime thread.
[[nodiscard]] auto open(framework::App& app, const std::string& owner, const std::string& id,
    const std::string& address, const framework::ChildFrame& frame, const Labels& labels)
    -> std::expected<void, std::string>;

// Commands. web_open and web_open_file wait on the runtime; the rest run on the UI thread.
[[nodiscard]] auto web_open(framework::App& app, const std::string& window, const std::string& id,
    const std::string& url, double x, double y, double width, double height, const std::optional<std::string>& ask,
    const std::optional<std::string>& copy) -> std::expected<void, std::string>;
[[nodiscard]] auto web_open_file(vault::VaultState& vault, framework::App& app, const std::string& window,
    const std::string& id, const std::string& path, double x, double y, double width, double height,
    const std::optional<std::string>& ask, const std::optional<std::string>& bookmark,
    const std::optional<std::string>& copy) -> std::expected<void, std::string>;
[[nodiscard]] auto web_place(framework::App& app, const std::string& id, double x, double y, double width,
    double height, bool visible) -> std::expected<void, std::string>;
[[nodiscard]] auto web_go(framework::App& app, const std::string& id, const std::string& to)
    -> std::expected<void, std::string>;
[[nodiscard]] auto web_close(framework::App& app, const std::string& id) -> std::expected<void, std::string>;

}
