#pragma once
// `AppWindows`: the routes the app windows show, the close generations of the extra windows,
// and the counter that numbers new windows; with the operations behind the window commands and
// the close protocol of extra windows.
//
// Threads: open() runs on a runtime worker (its window work is posted to the UI thread and
// waited for); every other member runs on the UI thread. The two maps have their own locks,
// never held together. Close timers are threads of their own that only post to the UI thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app_windows/routes.hpp"
#include "framework/app.hpp"

namespace app_lib::desktop::app_windows {

inline constexpr std::string_view kBadRoute = "badRoute";
inline constexpr std::string_view kNoConfig = "noConfig";

class AppWindows : public std::enable_shared_from_this<AppWindows> {
public:
    struct Options {
        std::chrono::milliseconds close_grace {std::chrono::seconds(3)};
    };
    // Wires a freshly built window (drops, fit, platform wiring). UI thread.
    using Wire = std::function<void(framework::App&, framework::Window&)>;

    // `app` must outlive this state (both live until the process ends).
    AppWindows(framework::App& app, Wire wire);
    AppWindows(framework::App& app, Wire wire, Options options);

    [[nodiscard]] framework::App& app() const { return m_app; }

    // open_app_window from the window `caller`: the label now showing `route`.
    [[nodiscard]] std::expected<std::string, std::string> open(const std::string& caller, const std::string& route);
    void set_route(const std::string& caller, const std::string& route);
    [[nodiscard]] bool focus(const std::string& label);
    [[nodiscard]] std::vector<std::string> labels() const;
    void close_now(const std::string& caller);
    void keep_open(const std::string& caller);

    // For every window event of every window, after start-up's own handling.
    void on_window_event(framework::Window& window, framework::WindowEvent& event);

    [[nodiscard]] std::optional<std::string> route_of(const std::string& label) const;
    [[nodiscard]] std::optional<std::uint64_t> generation_of(const std::string& label) const;

private:
    void close_requested(const std::string& label);

    framework::App& m_app;
    Wire m_wire;
    Options m_options;
    mutable std::mutex m_routes_mutex;
    Routes m_routes;
    mutable std::mutex m_closes_mutex;
    Closes m_closes;
    std::atomic<std::uint32_t> m_next {0};
};

// The close protocol for any window event: a close request of an extra window is always
// prevented; the rest needs the registered state (null when it is not registered). UI thread.
void on_window_event(
    const std::shared_ptr<AppWindows>& windows, framework::Window& window, framework::WindowEvent& event);

// Moves `created` 32 x scale physical pixels right of and below `source`, unless the source is
// maximised or in full screen or a question fails. UI thread.
void cascade(framework::Window& source, framework::Window& created);
// Unminimises, shows and focuses a window. UI thread.
void bring_forward(framework::Window& window);

// Downloads of the app windows: only files the interface made itself (`blob:` addresses of the
// app origin, such as the JSON export), written into the user's download folder under a free
// name ("varzo-backup (2).json" when "varzo-backup.json" is taken). The name is reserved by
// creating the file exclusively, so no existing file is ever overwritten. Any thread.
//
// $XDG_DOWNLOAD_DIR, else the desktop's download folder, else the home folder.
[[nodiscard]] std::filesystem::path app_download_folder();
// The reserved file for a download of `url` with the page's suggested name, or none when the
// address is not a blob of `app_origin` ("scheme://host") or no file could be made.
[[nodiscard]] std::optional<std::filesystem::path> app_download_destination(
    const std::filesystem::path& folder, std::string_view url, std::string_view app_origin, std::string_view suggested);

}
