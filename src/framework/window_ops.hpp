#pragma once
// The window and webview plug-ins' view of the application's windows. UI thread.

#include <memory>

#include "framework/app.hpp"
#include "framework/plugins/window/window_plugin.hpp"

namespace app_lib::framework {

[[nodiscard]] std::unique_ptr<plugins::window::WindowOps> make_window_ops(App& app);

}
