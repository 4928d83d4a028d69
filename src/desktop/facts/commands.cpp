/*
 * Pairs each desktop fact's command name with the function of the same name; every row is marked
 * ui and declares no arguments.
 */
#include "desktop/facts/commands.hpp"

#include "desktop/facts/facts.hpp"

namespace app_lib::desktop::facts {

std::vector<framework::Command> commands()
{
    using namespace framework;
    return {
        def("app_instance_id", ui).to(app_instance_id),
        def("boot_elapsed", ui).to(boot_elapsed),
        def("boot_shown", ui).to(boot_shown),
        def("desktop_capabilities", ui).to(desktop_capabilities),
        def("desktop_os", ui).to(desktop_os),
    };
}

}
