/*
 * Connects the app windows to the desktop shell. wire_window is the common step: setup_shell runs
 * it for windows that already exist, and the callback given to AppWindows runs it for those built
 * later, so both kinds behave alike. setup_shell then goes on to the tray, the menu and the update
 * service. The remaining functions are called from the application's hooks for window events,
 * opened files and reopen requests. The callbacks made here hold the application by reference, so
 * it must outlive the windows.
 */
#include "lib/window_wiring.hpp"

#include <algorithm>
#include <filesystem>

#include "base/window_label.hpp"
#include "desktop/app_windows/app_windows.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/os/facts.hpp"
#include "desktop/os/install.hpp"
#include "desktop/os/show_screen.hpp"
#include "desktop/tray/tray.hpp"
#include "desktop/update/update.hpp"

#include "desktop/os/live_text.hpp"
#include "desktop/os/menu.hpp"
#include "framework/thread.hpp"

namespace app_lib {

// Caps width and height separately, so the proportions may change. On a work area of 1366 x 768
// the limits are 1290 x 706: an inner size of 1400 x 700 becomes 1290 x 700, while exactly 1290 x
// 706 fits and gives none.
std::optional<desktop::os::PixelSize> fitted_size(desktop::os::PixelSize inner, desktop::os::PixelSize work)
{
    // The floor of 0 matters on a work area smaller than the margin: a width of 50 would otherwise
    // give a limit of -26.
    int max_w = std::max(0, work.width - kFitMarginWidth);
    int max_h = std::max(0, work.height - kFitMarginHeight);
    if (inner.height <= max_h && inner.width <= max_w)
        return std::nullopt;
    return desktop::os::PixelSize {std::min(inner.width, max_w), std::min(inner.height, max_h)};
}

namespace {

void fit(framework::Window& window)
{
    auto work = desktop::os::work_area(window.native());
    auto inner = desktop::os::inner_size(window.native());
    // If either size is unknown the window keeps its size and place.
    if (!work || !inner)
        return;
    // Centring happens only after a change of size; a window that fits is not moved.
    if (auto size = fitted_size(*inner, *work)) {
        desktop::os::set_inner_size(window.native(), *size);
        window.center();
    }
}

}

void wire_window(framework::App& app, framework::Window& window, const Wiring& wiring)
{
    // Drops are recorded first (the page's import call checks its paths against them), then
    // the window's page hears of them, in logical pixels.
    desktop::os::DropEvents drops;
    // Each handler copies the label, so it does not need the window object when it runs.
    drops.over = [&app, label = window.label()](double x, double y) {
        app.emit_to(label, "drag-over", framework::Json {{"x", x}, {"y", y}});
    };
    drops.leave = [&app, label = window.label()] { app.emit_to(label, "drag-leave", nullptr); };
    drops.drop = [&app, label = window.label(), record = wiring.on_drop](
                     std::vector<std::string> paths, double x, double y) {
        // on_drop may be unset. The paths are passed as a copy because the event below still needs
        // them.
        if (record)
            record(paths);
        app.emit_to(label, "drag-drop", framework::Json {{"paths", paths}, {"x", x}, {"y", y}});
    };
    desktop::os::listen_drops(window.webview().native(), std::move(drops));
    fit(window);
    if (wiring.icon)
        desktop::os::set_icon(window.native(), *wiring.icon);
    void* view = window.webview().native();
    auto record = [view] {
        desktop::os::allow_fullscreen(view);
        desktop::os::menu::remember_app_page(view);
    };
    // On the UI thread the record is in place when this function returns; from another thread it
    // is posted and happens later.
    if (framework::is_ui_thread())
        record();
    else
        framework::post(record);
    desktop::os::live_text::guard();
}

}

namespace app_lib {

// The callback owns its copy of the wiring, so changes the caller makes afterwards do not reach
// windows built later.
void register_app_windows(framework::App& app, framework::StateRegistry& states, Wiring wiring)
{
    states.manage(std::make_shared<desktop::app_windows::AppWindows>(
        app, [wiring = std::move(wiring)](framework::App& a, framework::Window& w) { wire_window(a, w, wiring); }));
}

std::expected<void, std::string> setup_shell(
    framework::App& app, framework::StateRegistry& states, const AppManifest& manifest, const Wiring& wiring)
{
    // Windows whose label is not an app window's are left unwired.
    for (const auto& label : app.window_labels())
        if (auto* w = app.window(label); w && base::is_app_window_label(label))
            wire_window(app, *w, wiring);

    std::string icon = wiring.icon ? desktop::tray::icon_file(app.cache_dir(), *wiring.icon) : std::string();
    // A tray error returns before the menu is installed and the update service started.
    if (auto tray = desktop::tray::init(app, desktop::os::system_language(), icon); !tray)
        return tray;
    desktop::os::install_app_menu(app, [&app] { desktop::tray::quit_after_saving(app); });

    desktop::update::UpdaterConfig config;
    const auto& settings = manifest.plugin_settings("updater");
    // Each setting is taken only when it is present and of the expected type; otherwise the
    // default in UpdaterConfig stands. Of the endpoints only the first counts: ["a", "b"] gives
    // "a", and an empty list or one starting with a number sets nothing.
    if (settings.is_object()) {
        if (auto e = settings.find("endpoints");
            e != settings.end() && e->is_array() && !e->empty() && e->front().is_string())
            config.endpoint = e->front().get<std::string>();
        if (auto k = settings.find("pubkey"); k != settings.end() && k->is_string())
            config.pubkey = k->get<std::string>();
        if (auto r = settings.find("requireSignedVersion"); r != settings.end() && r->is_boolean())
            config.require_signed_version = r->get<bool>();
    }
    config.current_version = manifest.product.version;
    if (auto folder = desktop::os::install_folder()) {
        config.install = *folder;
        std::error_code ec;
        // The running file's name without its folder, so /opt/x/bin/app gives "app". With the
        // error code a failed read does not throw and leaves the name empty.
        config.executable = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    }
    return desktop::update::init(app, states, std::move(config));
}

void shell_window_event(framework::StateRegistry& states, framework::Window& window, framework::WindowEvent& event)
{
    desktop::app_windows::on_window_event(states.try_get<desktop::app_windows::AppWindows>(), window, event);
    if (event.kind == framework::WindowEventKind::Destroyed)
        desktop::os::show_screen::forget(window.label());
}

void hand_over_opened(
    framework::App& app, framework::StateRegistry& states, const std::vector<std::filesystem::path>& paths)
{
    auto opened = states.try_get<desktop::opened::Opened>();
    bool any = false;
    // hand_over stands left of the "or" so that it runs for every path. The other way round, the
    // first accepted path would stop the rest from being queued.
    for (const auto& path : paths)
        any = (opened && opened->hand_over(path)) || any;
    // The window is shown even when no path was accepted; only the event depends on that.
    desktop::tray::show(app);
    if (any)
        app.emit_to("main", "open-file", nullptr);
}

void shell_reopen(framework::App& app, bool has_visible_windows)
{
    // Raising the turn is what cancels a pending hide, so a visible window needs no call to show
    // it.
    if (has_visible_windows)
        desktop::os::hide_turn().fetch_add(1);
    else
        desktop::tray::show(app);
}

}
