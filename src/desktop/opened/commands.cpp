/*
 * Binds the two commands on handed-in files to their functions in `opened`, both taking the vault
 * and `Opened` states.
 */
#include "desktop/opened/commands.hpp"

#include <string>

#include "desktop/opened/opened.hpp"

namespace app_lib::desktop::opened {

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using vault::VaultState;
    // The order of states and arguments must match the bound function's parameters.
    return {
        def("open_opened_folder", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("key"))
            .to(open_opened_folder),
        def("take_opened_files", waits, state<VaultState>("vault"), state<Opened>("opened")).to(take_opened_files),
    };
}

}
