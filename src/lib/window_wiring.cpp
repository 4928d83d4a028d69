#include "lib/window_wiring.hpp"

#include <algorithm>

#include "desktop/os/live_text.hpp"
#include "desktop/os/menu.hpp"
#include "framework/thread.hpp"

namespace app_lib {

std::optional<desktop::os::PixelSize> fitted_size(desktop::os::PixelSize inner, desktop::os::PixelSize work)
{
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
    if (!work || !inner)
        return;
    if (auto size = fitted_size(*inner, *work)) {
        desktop::os::set_inner_size(window.native(), *size);
        window.center();
    }
}

}

void wire_window(framework::App& app, framework::Window& window, const Wiring& wiring)
{
    (void)app;
    if (wiring.on_drop)
        desktop::os::listen_drops(window.webview().native(), wiring.on_drop);
    fit(window);
    if (wiring.icon)
        desktop::os::set_icon(window.native(), *wiring.icon);
    void* view = window.webview().native();
    auto record = [view] {
        desktop::os::allow_fullscreen(view);
        desktop::os::menu::remember_app_page(view);
    };
    if (framework::is_ui_thread())
        record();
    else
        framework::post(record);
    desktop::os::live_text::guard();
}

}
