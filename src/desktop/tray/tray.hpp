#pragma once
// The status-bar icon ("varzo", a StatusNotifierItem) with its menu "open" and "quit", showing
// the hidden main window, and quitting after the interface has saved every window.
//
// Threads: init, show and the menu handlers run on the UI thread; quit_after_saving may be
// called from any thread that may post to the UI thread; its fallback is a thread of its own.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace app_lib::desktop::tray {

struct Labels {
    std::string_view open;
    std::string_view quit;
};
// The menu labels for a language as system_language() gives it ("zh", "de", anything else).
[[nodiscard]] Labels labels_for(std::string_view language);

// Creates the icon and its menu. `icon_png`: the application's default window icon as a PNG
// file, or empty for none. An error names what could not be made.
[[nodiscard]] std::expected<void, std::string> init(
    framework::App& app, std::string_view language, const std::string& icon_png);
// Writes a 32 x 32 RGBA icon as "tray-icon.png" into `folder`; its path, or empty on failure.
[[nodiscard]] std::string icon_file(
    const std::filesystem::path& folder, const std::array<std::uint8_t, 32 * 32 * 4>& rgba);
// Cancels a pending delayed hide; unminimises, shows and focuses "main".
void show(framework::App& app);
// Sends "app-quit" to "main"; ends the program with status 0 after `fallback` when the
// interface has not ended it, or at once when "main" cannot receive the event.
void quit_after_saving(framework::App& app, std::chrono::milliseconds fallback = std::chrono::seconds(10));

}
