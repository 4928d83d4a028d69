#pragma once
// The app-window commands: their rows, and the handlers; the dispatcher decodes the arguments,
// takes `AppWindows` and the calling window. Threads: open_app_window on a runtime worker, the
// rest on the UI thread.

#include <expected>
#include <string>
#include <vector>

#include "desktop/app_windows/app_windows.hpp"
#include "framework/command.hpp"

namespace app_lib::desktop::app_windows {

// The rows of the windows and screen-mode commands.
[[nodiscard]] std::vector<framework::Command> commands();

[[nodiscard]] std::expected<std::string, std::string> open_app_window(
    AppWindows& windows, const std::string& caller, const std::string& route);
void set_window_route(AppWindows& windows, const std::string& caller, const std::string& route);
[[nodiscard]] bool focus_app_window(AppWindows& windows, const std::string& label);
[[nodiscard]] std::vector<std::string> app_window_labels(AppWindows& windows);
void close_app_window(AppWindows& windows, const std::string& caller);
void keep_app_window_open(AppWindows& windows, const std::string& caller);
// Ends the program with status 0.
void quit_app(framework::App& app);

}
