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

// What a drag of files over a web view reports; positions are in the view's logical pixels.
struct DropEvents {
    // The pointer moved over the view with a drag that carries files.
    std::function<void(double x, double y)> over;
    // That drag left the view (also just before it is dropped).
    std::function<void()> leave;
    // Files were dropped, with their local paths in the order the drag gave them.
    std::function<void(std::vector<std::string> paths, double x, double y)> drop;
};

// Reports drags of files onto the web view. Drags that carry no file are not reported, and a
// drop is reported only once its paths are known. UI thread.
void listen_drops(void* webview, DropEvents events);

// Advanced by every request to show the main window and by every delayed hide; a delayed hide
// acts only while the counter still holds its own advance. Any thread.
[[nodiscard]] std::atomic<std::uint64_t>& hide_turn();

// Hides the window at once, or, in full screen, leaves full screen first and hides it from a
// thread of its own once it has left (polled every 100 ms, at most 30 times) and a further
// `settle` has passed, unless hide_turn() moved on meanwhile. UI thread.
void hide_window(
    framework::App& app, framework::Window& window, std::chrono::milliseconds settle = std::chrono::milliseconds(1200));

}
