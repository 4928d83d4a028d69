#pragma once
// Wiring of every app window, once, right after it exists: native file drops, the fit into the
// work area, the window icon, element full screen, the app-page record of the Edit routing,
// and the one-time start of the Live Text guard. UI thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/os/window.hpp"
#include "framework/app.hpp"
#include "framework/state.hpp"
#include "lib/manifest.hpp"

namespace app_lib {

// Margins kept free of the work area, in physical pixels.
inline constexpr int kFitMarginWidth = 76;
inline constexpr int kFitMarginHeight = 62;

// The inner size a window of `inner` gets on a work area `work`, or none when it fits as it is.
[[nodiscard]] std::optional<desktop::os::PixelSize> fitted_size(
    desktop::os::PixelSize inner, desktop::os::PixelSize work);

struct Wiring {
    // Replaces the list of the last drop's paths (the shared `Drops`).
    std::function<void(std::vector<std::string>)> on_drop;
    // The application's default window icon (32 x 32 RGBA), when it has one.
    std::optional<std::array<std::uint8_t, 32 * 32 * 4>> icon;
};

void wire_window(framework::App& app, framework::Window& window, const Wiring& wiring);

}

namespace app_lib {

// Start-up's calls into the desktop shell. UI thread.

// Registers `AppWindows` (empty); windows it builds are wired with `wiring`.
void register_app_windows(framework::App& app, framework::StateRegistry& states, Wiring wiring);
// Setup: wires the existing windows, creates the status-bar icon (an error aborts the setup),
// installs the edit accelerators (Ctrl+Q through the saving quit) and starts the update service.
[[nodiscard]] std::expected<void, std::string> setup_shell(
    framework::App& app, framework::StateRegistry& states, const AppManifest& manifest, const Wiring& wiring);
// Window events: the close protocol of extra windows; a destroyed window leaves screen mode.
void shell_window_event(framework::StateRegistry& states, framework::Window& window, framework::WindowEvent& event);
// The reopen request: cancels a pending hide when a window is visible, else shows "main".
void shell_reopen(framework::App& app, bool has_visible_windows);
// Files a later launch handed over: queued in `Opened`, "main" shown and told with "open-file".
void hand_over_opened(
    framework::App& app, framework::StateRegistry& states, const std::vector<std::filesystem::path>& paths);

}
