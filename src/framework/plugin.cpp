/*
 * Parses the command text that addresses a plug-in.
 */
#include "framework/plugin.hpp"

namespace app_lib::framework {

// "plugin:fs|exists" leaves "fs|exists", split at index 2. Later bars stay in `cmd`. Both views
// borrow from `command` and are untouched on false.
bool split_plugin_command(std::string_view command, std::string_view& plugin, std::string_view& cmd)
{
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix))
        return false;
    auto rest = command.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return false;
    plugin = rest.substr(0, bar);
    cmd = rest.substr(bar + 1);
    return true;
}

}
