#include "framework/acl/grants.hpp"

namespace app_lib::framework::acl {

const std::vector<std::string>& app_capability()
{
    static const std::vector<std::string> capability {
        "core:default",
        "core:window:allow-close",
        "core:window:allow-minimize",
        "core:window:allow-unminimize",
        "core:window:allow-toggle-maximize",
        "core:window:allow-set-focus",
        "core:window:allow-set-min-size",
        "core:window:allow-start-dragging",
        "core:webview:allow-set-webview-zoom",
        "core:webview:allow-print",
        "fs:default",
        "fs:read-all",
        "fs:write-all",
        "fs:allow-open",
        "fs:allow-write",
        "fs:allow-read-text-file-lines-next",
        "sql:default",
        "sql:allow-execute",
        "sql:allow-select",
        "opener:default",
        "notification:default",
    };
    return capability;
}

std::string short_plugin_name(std::string_view plugin)
{
    constexpr std::string_view core = "core:";
    if (plugin.starts_with(core))
        return std::string(plugin.substr(core.size()));
    return std::string(plugin);
}

ResolvedGrants resolve_grants(
    const PermissionCatalogue& catalogue, const std::vector<std::string>& capability, Platform platform)
{
    ResolvedGrants out;
    const GrantEntry entry {.context = {}, .windows = {}, .webviews = {"main", "win-*"}, .scope_id = {}};
    for (const auto& reference : capability) {
        for (const auto& [plugin, permission] : catalogue.expand("", reference, platform)) {
            auto name = short_plugin_name(plugin);
            for (const auto& c : permission->allow)
                out.granted["plugin:" + name + "|" + c].push_back(entry);
            for (const auto& c : permission->deny)
                out.denied["plugin:" + name + "|" + c].push_back(entry);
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
