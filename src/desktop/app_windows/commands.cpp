#include "desktop/app_windows/commands.hpp"

namespace app_lib::desktop::app_windows {

std::expected<std::string, std::string> open_app_window(
    AppWindows& windows, const std::string& caller, const std::string& route)
{
    return windows.open(caller, route);
}

void set_window_route(AppWindows& windows, const std::string& caller, const std::string& route)
{
    windows.set_route(caller, route);
}

bool focus_app_window(AppWindows& windows, const std::string& label)
{
    return windows.focus(label);
}

std::vector<std::string> app_window_labels(AppWindows& windows)
{
    return windows.labels();
}

void close_app_window(AppWindows& windows, const std::string& caller)
{
    windows.close_now(caller);
}

void keep_app_window_open(AppWindows& windows, const std::string& caller)
{
    windows.keep_open(caller);
}

void quit_app(framework::App& app)
{
    app.exit(0);
}

}
