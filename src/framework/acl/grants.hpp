#pragma once
// The resolved capability grants: which plug-in commands the page may call, from which web views,
// and the scopes that apply to every call of a plug-in. Resolved once; read-only afterwards.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl/catalogue.hpp"

namespace app_lib::framework::acl {

// Where the calling page comes from: the embedded interface, or a remote URL.
struct Context {
    bool local {true};
    std::string remote_pattern; // glob over the remote URL when not local
    friend bool operator==(const Context&, const Context&) = default;
};

struct GrantEntry {
    Context context;
    std::vector<std::string> windows; // glob patterns over the window's label
    std::vector<std::string> webviews; // glob patterns over the web view's own label
    std::optional<std::string> scope_id;
    friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

// "plugin:fs|read_file" -> entries; keys in byte order.
using CommandGrantTable = std::map<std::string, std::vector<GrantEntry>>;

struct Scope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct ResolvedGrants {
    CommandGrantTable granted;
    CommandGrantTable denied;
    std::map<std::string, Scope> command_scopes;
    std::map<std::string, Scope> global_scope; // by short plug-in name ("fs", "opener")
};

// What a program grants its pages: permission references ("fs:default", "core:window:allow-close"),
// for the web views whose labels match one of `webviews`.
struct Capability {
    std::vector<std::string> permissions;
    std::vector<std::string> webviews; // glob patterns over the web view's own label
};

// Resolves a capability against the catalogue for one platform.
[[nodiscard]] ResolvedGrants resolve_grants(
    const PermissionCatalogue& catalogue, const Capability& capability, Platform platform = kCurrentPlatform);

// "core:window" -> "window"; other names unchanged.
[[nodiscard]] std::string short_plugin_name(std::string_view plugin);

}
