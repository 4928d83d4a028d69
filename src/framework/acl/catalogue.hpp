#pragma once
// The permission catalogue: every permission and permission set the framework's plug-ins publish,
// and those of plug-ins a program adds. Generated once from the naming rules; read-only once
// built, so any thread may read it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::framework::acl {

enum class Platform { Linux, Macos, Windows };

// The system this build runs on.
inline constexpr Platform kCurrentPlatform = Platform::Linux;

// One scope value: {"path": pattern} for the file-system plug-in, {"url": pattern} for the opener.
struct ScopeValue {
    std::string key;
    std::string pattern;
    friend bool operator==(const ScopeValue&, const ScopeValue&) = default;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow; // commands
    std::vector<std::string> deny; // commands
    std::optional<std::vector<ScopeValue>> scope_allow;
    std::optional<std::vector<ScopeValue>> scope_deny;
    std::optional<std::vector<Platform>> platforms; // absent: every system
};

struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions; // references, in order
};

struct PluginManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;

    [[nodiscard]] const Permission* permission(std::string_view id) const;
    [[nodiscard]] const PermissionSet* set(std::string_view id) const;
};

// A permission reached by expanding a reference, with the plug-in that publishes it.
struct ExpandedPermission {
    std::string plugin;
    const Permission* permission;
};

class PermissionCatalogue {
public:
    // The catalogue of the framework's plug-ins, built on first use.
    static const PermissionCatalogue& get();

    // Publishes a further plug-in (a program's own) under `name`; replaces one of that name.
    void add_plugin(std::string name, PluginManifest manifest);

    [[nodiscard]] const std::map<std::string, PluginManifest>& plugins() const { return m_plugins; }
    // Absent for a name outside the catalogue.
    [[nodiscard]] const PluginManifest* manifest(std::string_view plugin) const;

    // Expands a reference ("allow-read-file", "default", "core:path:default", a set identifier)
    // made inside `plugin` into its permissions, in list order, recursively through sets.
    // Permissions limited to other platforms contribute nothing. An unknown reference expands to nothing.
    [[nodiscard]] std::vector<ExpandedPermission> expand(
        std::string_view plugin, std::string_view reference, Platform platform = kCurrentPlatform) const;

private:
    PermissionCatalogue();
    void expand_into(std::string_view plugin, std::string_view reference, Platform platform,
        std::vector<ExpandedPermission>& out, int depth) const;

    std::map<std::string, PluginManifest> m_plugins;
};

// "read_text_file" -> "read-text-file"
[[nodiscard]] std::string kebab(std::string_view command);

}
