/*
 * Binds two command names to the font functions; the reader gets the process-wide list, so it
 * serves a path only if listed there.
 */
#include "desktop/fonts/commands.hpp"

#include <string>

#include "desktop/fonts/fonts.hpp"

namespace app_lib::desktop::fonts {

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    return {
        def("read_system_font", waits, arg<Text>("path")).to([](Text path) {
            return read_system_font(system_list(), path);
        }),
        def("system_cjk_fonts", ui).to(system_cjk_fonts),
    };
}

}
