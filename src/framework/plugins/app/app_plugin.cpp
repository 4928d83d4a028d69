/*
 * Answers questions about the program from strings fixed at construction. handle passes the
 * command to run, which reads nothing else, and settles the responder with the reply or error
 * before it returns.
 */
#include "framework/plugins/app/app_plugin.hpp"

#include "framework/plugins/common.hpp"

namespace app_lib::framework::plugins::app {

AppPlugin::AppPlugin(AppInfo info)
    : m_info(std::move(info))
{ }

void AppPlugin::handle(std::string_view command, IpcRequest&&, Responder&& responder)
{
    auto reply = run(command);
    if (reply)
        responder.resolve(std::move(*reply));
    else
        responder.reject(std::move(reply.error()));
}

std::expected<Reply, std::string> AppPlugin::run(std::string_view cmd) const
{
    if (cmd == "name")
        return Json(m_info.name);
    if (cmd == "version")
        return Json(m_info.version);
    if (cmd == "identifier")
        return Json(m_info.identifier);
    // Names known but not carried out get their own error: "exit" is reported as not supported,
    // while "exits" falls through to unknown command.
    for (auto known :
        {"bundle_type", "register_listener", "remove_listener", "supports_multiple_windows", "framework_version",
            "app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
            "fetch_profile_identifiers", "remove_data_store", "remove_profile", "set_app_theme", "set_dock_visibility"})
        if (cmd == known)
            return std::unexpected(unsupported("app", cmd));
    return std::unexpected(unknown_command("app", cmd));
}

}
