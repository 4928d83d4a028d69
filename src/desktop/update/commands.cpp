/*
 * Ties each update and restart command to the function that carries it out and the shared state it
 * receives; only the update check is marked `waits`.
 */
#include "desktop/update/commands.hpp"

#include "desktop/update/update.hpp"
#include "framework/app.hpp"

namespace app_lib::desktop::update {

std::vector<framework::Command> commands()
{
    using namespace framework;
    return {
        def("app_restart", ui, state<App>("app")).to(app_restart),
        def("update_check", waits, state<Update>("update")).to(update_check),
        def("update_restart", ui, state<Update>("update")).to(update_restart),
        def("update_state", ui, state<Update>("update")).to(update_state),
    };
}

}
