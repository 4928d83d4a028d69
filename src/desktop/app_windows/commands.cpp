/*
 * Binds command names to handlers that pass the call on to AppWindows, end the program or switch
 * the screen mode. A row names where its command runs and then where the handler's arguments come
 * from: registered state, the calling window or a named argument. Routes and closing act on the
 * calling window, whose label does not come from the page's arguments, while focus_app_window
 * accepts a label as an argument.
 */
#include "desktop/app_windows/commands.hpp"

#include "desktop/os/show_screen.hpp"
#include "framework/app.hpp"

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

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    // The sources in a row follow the parameter order of its handler. open_app_window is the one
    // row marked `waits`, because AppWindows::open blocks its thread until the UI thread has built
    // the window.
    return {
        def("app_window_labels", ui, state<AppWindows>("windows")).to(app_window_labels),
        def("close_app_window", ui, state<AppWindows>("windows"), window()).to(close_app_window),
        def("focus_app_window", ui, state<AppWindows>("windows"), arg<Text>("label")).to(focus_app_window),
        def("keep_app_window_open", ui, state<AppWindows>("windows"), window()).to(keep_app_window_open),
        def("open_app_window", waits, state<AppWindows>("windows"), window(), arg<Text>("route")).to(open_app_window),
        def("quit_app", ui, state<App>("app")).to(quit_app),
        def("set_window_route", ui, state<AppWindows>("windows"), window(), arg<Text>("route")).to(set_window_route),
        def("show_screen", ui, webview_window(), state<App>("app"), arg<bool>("on"))
            .to([](const CallingWindow& window, App& app, bool on) {
                // The lambda adapts the row to a function that needs only the label of the calling
                // window.
                return os::show_screen::show_screen(app, window.label, on);
            }),
    };
}

}
