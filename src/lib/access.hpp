#pragma once
// What the program grants its pages: the app scheme and origin, the capability of the app
// windows' web views, the permission catalogue with the program's own plug-in, and the runtime
// authority built from them. Read-only values; any thread.

#include <memory>
#include <string>
#include <string_view>

#include "framework/acl/base_dirs.hpp"
#include "framework/acl/catalogue.hpp"
#include "framework/acl/grants.hpp"
#include "framework/authority.hpp"

namespace app_lib::access {

// Pages load from varzo://localhost/.
inline constexpr std::string_view kScheme = "varzo";

// "varzo://localhost": the only origin that may call the program.
[[nodiscard]] const std::string& origin();

// The permissions granted to the app windows' web views ("main", "win-*").
[[nodiscard]] const framework::acl::Capability& capability();

// The framework's plug-ins and the page-script plug-in, which publishes no permissions.
[[nodiscard]] const framework::acl::PermissionCatalogue& catalogue();

// The account settings file, the one entry of the configuration folder in the file plug-in's scope.
inline constexpr std::string_view kAccountSettings = "$APPCONFIG/account.json";

// The capability resolved against the catalogue, with the configuration folder narrowed to the
// account settings file.
[[nodiscard]] const framework::acl::ResolvedGrants& grants();

// The runtime authority over the program's grants.
[[nodiscard]] std::shared_ptr<framework::Authority> authority(framework::acl::BaseDirs dirs);

// The base folders of this environment, the application folders named by the program's identifier.
[[nodiscard]] framework::acl::BaseDirs base_dirs();

}
