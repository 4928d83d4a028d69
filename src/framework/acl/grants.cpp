/*
 * Flattens a capability into tables keyed by command and by short plug-in name. Each reference is
 * expanded through the catalogue, and its permissions add to the tables in that order, so a
 * permission reached twice is entered twice.
 */
#include "framework/acl/grants.hpp"

namespace app_lib::framework::acl {

std::string short_plugin_name(std::string_view plugin)
{
    constexpr std::string_view core = "core:";
    if (plugin.starts_with(core))
        return std::string(plugin.substr(core.size()));
    return std::string(plugin);
}

ResolvedGrants resolve_grants(const PermissionCatalogue& catalogue, const Capability& capability, Platform platform)
{
    ResolvedGrants out;
    // Shared by all grants of the capability; the default context limits them to the embedded
    // interface.
    const GrantEntry entry {.context = {}, .windows = {}, .webviews = capability.webviews, .scope_id = {}};
    for (const auto& reference : capability.permissions) {
        for (const auto& [plugin, permission] : catalogue.expand("", reference, platform)) {
            auto name = short_plugin_name(plugin);
            // Command "close" of "core:window" gets the key "plugin:window|close".
            for (const auto& c : permission->allow)
                out.granted["plugin:" + name + "|" + c].push_back(entry);
            for (const auto& c : permission->deny)
                out.denied["plugin:" + name + "|" + c].push_back(entry);
            // Tested first because indexing the map would create an empty scope for the plug-in.
            if (permission->scope_allow || permission->scope_deny) {
                auto& scope = out.global_scope[name];
                if (permission->scope_allow)
                    scope.allow.insert(
                        scope.allow.end(), permission->scope_allow->begin(), permission->scope_allow->end());
                if (permission->scope_deny)
                    scope.deny.insert(scope.deny.end(), permission->scope_deny->begin(), permission->scope_deny->end());
            }
        }
    }
    return out;
}

}
