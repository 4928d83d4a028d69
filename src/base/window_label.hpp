#pragma once
// The labels of the program's own windows: "main" and the extra windows "win-N". Web views
// labelled otherwise (web tabs, "web-...") are never app windows. Pure; any thread.

#include <string_view>

namespace app_lib::base {

// "win-" followed by one or more ASCII digits.
[[nodiscard]] bool is_extra_window_label(std::string_view label);
// "main" or an extra window's label.
[[nodiscard]] bool is_app_window_label(std::string_view label);

}
