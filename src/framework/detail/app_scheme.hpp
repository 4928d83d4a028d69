#pragma once
// Private: the app scheme (asset table + IPC transport) and custom schemes on the shared context.

#include <string>

#include "framework/app.hpp"

namespace app_lib::framework::detail {

class AppImpl;

// UI thread, once the web context exists.
void install_app_scheme(AppImpl& app, const std::string& scheme);
void install_custom_scheme(AppImpl& app, const std::string& scheme, const SchemeHandler& handler);

// "scheme://host[:port]" of an absolute URL, or "" when it has none.
[[nodiscard]] std::string origin_of(std::string_view url);

}
