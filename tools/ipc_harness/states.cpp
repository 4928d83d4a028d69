#include "tools/ipc_harness/states.hpp"

#include <memory>

#include "desktop/agent/runs.hpp"

namespace app_lib::ipc_harness {

void register_headless_states(framework::StateRegistry& states)
{
    // Agents: no runs, no chat holders, no sign-in (setup step 8 of Part 1.101).
    states.manage(std::make_shared<desktop::agent::Agents>());
    // To come as their modules land: VaultState (vault::init over the test's XDG folders),
    // Opened, Drops, PendingAttachments, OAuth, Update. AppWindows and Relay need the app.
}

}
