#pragma once
// Native window requests the shell needs beyond the framework's window handle: geometry in
// physical pixels, the window icon, element full screen, file drops. Each takes the native
// handles the framework hands out (GtkWindow*, WebKitWebView*) as opaque pointers.
// UI thread only. Every request is best effort: a failed question answers none.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace app_lib::desktop::os {

struct PixelSize {
    int width;
    int height;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
struct PixelPoint {
    int x;
    int y;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The work area of the monitor the window is on (physical pixels), or none without a monitor.
[[nodiscard]] std::optional<PixelSize> work_area(void* window);
[[nodiscard]] std::optional<PixelSize> inner_size(void* window);
void set_inner_size(void* window, PixelSize size);
[[nodiscard]] std::optional<PixelPoint> outer_position(void* window);
void move_to(void* window, PixelPoint where);
[[nodiscard]] std::optional<double> scale_factor(void* window);
[[nodiscard]] std::optional<bool> is_maximized(void* window);

// Sets a 32 x 32 RGBA image as the window's icon.
void set_icon(void* window, const std::array<std::uint8_t, 32 * 32 * 4>& rgba);
// Lets page elements go full screen in the web view.
void allow_fullscreen(void* webview);

// Calls `on_drop` with the local file paths of every completed drop onto the web view, in the
// order the drag gave them. Drags that end elsewhere, or carry no file, are not reported.
void listen_drops(void* webview, std::function<void(std::vector<std::string>)> on_drop);

// Advanced by every request to show the main window and by every delayed hide; a delayed hide
// acts only while the counter still holds its own advance. Any thread.
[[nodiscard]] std::atomic<std::uint64_t>& hide_turn();

// Hides the window at once, or, in full screen, leaves full screen first and hides it from a
// thread of its own once it has left (polled every 100 ms, at most 30 times) and a further
// `settle` has passed, unless hide_turn() moved on meanwhile. UI thread.
void hide_window(
    framework::App& app, framework::Window& window, std::chrono::milliseconds settle = std::chrono::milliseconds(1200));

}
