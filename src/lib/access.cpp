/*
 * Builds the program's access rules and hands out the same values from then on. Each is a
 * function-local static, made on first use and safe against concurrent first calls, so the order
 * follows from who calls whom: `grants` pulls in `catalogue` and `capability`. `authority` makes a
 * new object on each call from those grants, the origin and the folders its caller passes in.
 */
#include "lib/access.hpp"

#include <algorithm>

#include "base/app_dirs.hpp"
#include "framework/ipc_access.hpp"
#include "shell_plugin/varzo_shell.hpp"

namespace app_lib::access {

const std::string& origin()
{
    static const std::string value = framework::app_origin(kScheme);
    return value;
}

const framework::acl::Capability& capability()
{
    static const framework::acl::Capability value {
        .permissions =
            {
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
            },
        .webviews = {"main", "win-*"},
    };
    return value;
}

const framework::acl::PermissionCatalogue& catalogue()
{
    static const framework::acl::PermissionCatalogue value = [] {
        // `auto` takes a copy, so adding the plug-in leaves the framework's own catalogue
        // unchanged.
        auto catalogue = framework::acl::PermissionCatalogue::get();
        catalogue.add_plugin(std::string(varzo_shell::kPluginName), {});
        return catalogue;
    }();
    return value;
}

const framework::acl::ResolvedGrants& grants()
{
    static const framework::acl::ResolvedGrants value = [] {
        auto g = framework::acl::resolve_grants(catalogue(), capability());
        // The configuration folder holds the database and its journal, which the page reaches
        // only through the SQL plug-in; of that folder the file plug-in may touch the account
        // settings alone.
        auto& allow = g.global_scope["fs"].allow;
        // Matches the folder itself or a path below it. The slash keeps a longer name such as
        // `$APPCONFIG-old/x` from matching.
        auto in_config = [](const framework::acl::ScopeValue& v) {
            return v.key == "path" && (v.pattern == "$APPCONFIG" || v.pattern.starts_with("$APPCONFIG/"));
        };
        auto first = std::find_if(allow.begin(), allow.end(), in_config);
        if (first != allow.end()) {
            *first = {"path", std::string(kAccountSettings)};
            // Starts after `first` because the replacement also begins with `$APPCONFIG/` and
            // would be erased with the rest.
            allow.erase(std::remove_if(first + 1, allow.end(), in_config), allow.end());
        }
        return g;
    }();
    return value;
}

std::shared_ptr<framework::Authority> authority(framework::acl::BaseDirs dirs)
{
    return std::make_shared<framework::Authority>(grants(), origin(), std::move(dirs));
}

framework::acl::BaseDirs base_dirs()
{
    return framework::acl::BaseDirs::from_environment(base::kAppIdentifier);
}

}
