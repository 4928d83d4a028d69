/*
 * Matches labels by their text alone, without looking up open windows.
 */
#include "base/window_label.hpp"

#include <algorithm>

namespace app_lib::base {

bool is_extra_window_label(std::string_view label)
{
    // The size test is needed: `all_of` accepts an empty remainder.
    if (!label.starts_with("win-") || label.size() == 4)
        return false;
    return std::ranges::all_of(label.substr(4), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_app_window_label(std::string_view label)
{
    return label == "main" || is_extra_window_label(label);
}

}
