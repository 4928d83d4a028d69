#pragma once
// The window and webview plug-ins over the application's windows, reached through `WindowOps`
// (bound by the application object). Every call runs on the UI thread and settles at once.
// A command names its window by `label`; without one it acts on the caller's own window.
//
// window: close, minimize, unminimize, toggle_maximize, internal_toggle_maximize, set_focus,
//   start_dragging -> null; set_min_size {value: {Logical|Physical: {width, height}} | null} -> null;
//   get_all_windows -> [label]; title -> text; inner_size, outer_size -> {width, height};
//   inner_position, outer_position -> {x, y} (physical pixels); scale_factor -> number;
//   is_maximized, is_minimized, is_fullscreen, is_focused, is_visible, is_decorated, is_resizable,
//   is_maximizable, is_minimizable, is_closable, is_enabled, is_always_on_top -> bool;
//   theme -> "light" | "dark" | null.
// webview: set_webview_zoom {value} -> null; print -> null; get_all_webviews -> [{label, windowLabel}].
// The other granted commands answer "plugin:NAME|cmd is not supported".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.hpp"

namespace app_lib::framework::plugins::window {

enum class WindowAction { Close, Minimize, Unminimize, ToggleMaximize, SetFocus, StartDragging };

struct Size {
    int width {0};
    int height {0};
};

struct Position {
    int x {0};
    int y {0};
};

struct WindowFacts {
    std::string title;
    Size inner_size, outer_size; // physical pixels
    Position inner_position, outer_position;
    double scale_factor {1.0};
    bool maximized {false}, minimized {false}, fullscreen {false}, focused {false}, visible {true};
    bool decorated {true}, resizable {true}, maximizable {true}, minimizable {true}, closable {true};
    bool enabled {true}, always_on_top {false};
    std::optional<std::string> theme; // "light", "dark"
};

// The application's windows. UI thread only.
class WindowOps {
public:
    virtual ~WindowOps() = default;
    [[nodiscard]] virtual std::vector<std::string> labels() const = 0;
    // Absent when no window has the label.
    [[nodiscard]] virtual std::optional<WindowFacts> facts(std::string_view label) const = 0;
    virtual void act(std::string_view label, WindowAction action) = 0;
    // Logical pixels; none removes the minimum.
    virtual void set_min_size(std::string_view label, std::optional<Size> logical) = 0;
    virtual void set_zoom(std::string_view label, double factor) = 0;
    // Opens the system print dialog for the page (not nested: returns at once).
    virtual void print(std::string_view label) = 0;
};

class WindowPlugin final : public Plugin {
public:
    explicit WindowPlugin(WindowOps& ops);
    [[nodiscard]] std::string_view name() const override { return "window"; }
    // UI thread.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request);

private:
    WindowOps& m_ops;
};

class WebviewPlugin final : public Plugin {
public:
    explicit WebviewPlugin(WindowOps& ops);
    [[nodiscard]] std::string_view name() const override { return "webview"; }
    // UI thread.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request);

private:
    WindowOps& m_ops;
};

}
