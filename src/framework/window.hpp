#pragma once
// Window definitions and the window and web-view handles of the framework.

#include <cstdint>
#include <optional>
#include <string>

namespace app_lib::framework {

struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct LogicalSize {
    int width;
    int height;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
    int x;
    int y;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };

// How a window is made. Defaults are the framework's; a definition states only what differs.
struct WindowDefinition {
    std::string label {"main"};
    std::string url {"index.html"};
    std::string title;
    LogicalSize size {800, 600};
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<LogicalPosition> position;
    bool center {false};
    // Margin kept free of the work area when the window is created (width, height).
    std::optional<LogicalSize> prevent_overflow;
    TitleBarStyle title_bar_style {TitleBarStyle::Visible};
    bool hidden_title {false};
    std::optional<LogicalPosition> traffic_light_position;
    std::optional<Rgba> background_color;

    bool create {true};
    bool visible {true};
    bool focus {true};
    bool focusable {true};
    bool resizable {true};
    bool maximizable {true};
    bool minimizable {true};
    bool closable {true};
    bool decorations {true};
    bool shadow {true};
    bool drag_drop_enabled {true};
    bool browser_accelerator_keys {true};
    bool allow_link_preview {true};
    bool general_autofill_enabled {true};
    bool fullscreen {false};
    bool maximized {false};
    bool transparent {false};
    bool always_on_top {false};
    bool always_on_bottom {false};
    bool visible_on_all_workspaces {false};
    bool content_protected {false};
    bool skip_taskbar {false};
    bool accept_first_mouse {false};
    bool incognito {false};
    bool zoom_hotkeys_enabled {false};
    bool browser_extensions_enabled {false};
    bool use_https_scheme {false};
    bool javascript_disabled {false};
    bool disable_input_accessory_view {false};
    bool limit_navigations_to_app_bound_domains {false};
};

// Fits `size` into a work area less `margin`, never below `min`. Pure.
[[nodiscard]] LogicalSize fit_to_work_area(
    LogicalSize size, LogicalSize work_area, std::optional<LogicalSize> margin, std::optional<LogicalSize> min);

}
