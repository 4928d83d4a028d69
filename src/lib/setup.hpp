#pragma once
// The desktop application's assembly: shared states, plug-ins, hooks and the setup hook.

#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/authority.hpp"
#include "framework/plugins/window/window_plugin.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "lib/manifest.hpp"
#include "lib/window_wiring.hpp"

namespace app_lib {

// What start-up hands the assembly; everything outlives the event loop.
struct Services {
    framework::App* app {nullptr};
    framework::StateRegistry* states {nullptr};
    framework::Runtime* runtime {nullptr};
    std::shared_ptr<framework::Authority> authority;
    const AppManifest* manifest {nullptr};
    std::optional<std::string> opened_argument;
    Wiring wiring;
    std::unique_ptr<framework::plugins::window::WindowOps> window_ops;
};

// UI thread, before the loop runs: registers states, hooks and the setup hook.
void assemble(Services& services);

}
