#pragma once
// Screen mode: one app window fills its whole screen (GTK full screen of that window) and
// comes back exactly as it was. The entry of a window lives while it is in screen mode; a
// destroyed window's entry is dropped. UI thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/os/window.hpp"
#include "framework/app.hpp"

namespace app_lib::desktop::os::show_screen {

inline constexpr std::string_view kNotMainThread = "notMainThread";
inline constexpr std::string_view kNoScreen = "noScreen";

// What screen mode changed for one window.
struct Before {
    std::optional<PixelPoint> position;
    std::optional<PixelSize> size;
};

// The show_screen command for window `window`.
[[nodiscard]] std::expected<void, std::string> show_screen(framework::Window& window, bool on);
// The command for the calling web-view window `label`.
[[nodiscard]] std::expected<void, std::string> show_screen(framework::App& app, const std::string& label, bool on);
// Drops the entry of a destroyed window.
void forget(const std::string& label);
// Whether the window is in screen mode.
[[nodiscard]] bool showing(const std::string& label);

}
