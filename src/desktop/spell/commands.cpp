/*
 * Returns a table of two rows that bind each spelling command's name to its argument names and
 * types, without a handler.
 */
#include "desktop/spell/commands.hpp"

#include <string>

namespace app_lib::desktop::spell {

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using Texts = std::vector<std::string>;
    return {
        def("spell_check", waits, arg<Text>("text"), arg<Texts>("languages")).todo(),
        def("spell_suggest", waits, arg<Text>("word"), arg<Texts>("languages")).todo(),
    };
}

}
