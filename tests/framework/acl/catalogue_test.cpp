/*
 * Checks the permission catalogue and the grants resolved from it. A reference expands, depending
 * on the platform, into permissions that carry commands and path or URL scopes. resolve_grants
 * turns the app's capability into entries keyed "plugin:name|command" and collects the scopes per
 * plugin, and the last test compares that result with the narrower access::grants. Many expected
 * counts are exact, so adding a permission to a plugin or to the capability means updating them
 * here.
 */
#include "framework/acl/catalogue.hpp"
#include "framework/acl/grants.hpp"
#include "lib/access.hpp"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace app_lib::framework::acl {
namespace {

struct Flat {
    std::vector<std::string> allow, deny;
    std::vector<ScopeValue> scope_allow, scope_deny;
};

// Expands one reference and joins the lists of the permissions found, in expansion order and with
// repeats kept, so equality checks on the result cover order as well.
Flat flatten(std::string_view plugin, std::string_view ref, Platform platform)
{
    Flat f;
    for (const auto& [owner, p] : PermissionCatalogue::get().expand(plugin, ref, platform)) {
        f.allow.insert(f.allow.end(), p->allow.begin(), p->allow.end());
        f.deny.insert(f.deny.end(), p->deny.begin(), p->deny.end());
        // Scopes are optional; a permission without one adds nothing.
        if (p->scope_allow)
            f.scope_allow.insert(f.scope_allow.end(), p->scope_allow->begin(), p->scope_allow->end());
        if (p->scope_deny)
            f.scope_deny.insert(f.scope_deny.end(), p->scope_deny->begin(), p->scope_deny->end());
    }
    return f;
}

TEST(PermissionCatalogue, HoldsEighteenPluginsWithTheirCounts)
{
    const auto& c = access::catalogue();
    // Each row holds a plugin's name, its number of permissions and its number of sets. The size
    // check before the loop catches a plugin that has no row.
    const std::vector<std::tuple<std::string, std::size_t, std::size_t>> expected {{"core", 0, 0}, {"core:app", 36, 0},
        {"core:event", 8, 0}, {"core:image", 10, 0}, {"core:menu", 44, 0}, {"core:path", 18, 0},
        {"core:resources", 2, 0}, {"core:tray", 32, 0}, {"core:webview", 36, 0}, {"core:window", 158, 0},
        {"dialog", 10, 0}, {"fs", 136, 155}, {"log", 2, 0}, {"notification", 34, 0}, {"opener", 7, 0}, {"sql", 8, 0},
        {"updater", 8, 0}, {"varzo-shell", 0, 0}};
    ASSERT_EQ(c.plugins().size(), expected.size());
    for (const auto& [name, permissions, sets] : expected) {
        const auto* m = c.manifest(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->permissions.size(), permissions) << name;
        EXPECT_EQ(m->sets.size(), sets) << name;
    }
    // Names must match in full, so "shell" does not find "varzo-shell". That plugin has no default
    // set, and asking for it expands to nothing instead of failing.
    EXPECT_EQ(c.manifest("shell"), nullptr);
    EXPECT_FALSE(c.manifest("varzo-shell")->default_set);
    EXPECT_TRUE(c.expand("varzo-shell", "default").empty());
}

TEST(PermissionCatalogue, NamingRuleAndExceptions)
{
    const auto& c = PermissionCatalogue::get();
    const auto* fs = c.manifest("fs");
    // The rule: after the allow- or deny- prefix, hyphens become underscores in the command name.
    // A deny- permission leaves the allow list empty.
    ASSERT_NE(fs->permission("allow-read-text-file-lines-next"), nullptr);
    EXPECT_EQ(fs->permission("allow-read-text-file-lines-next")->allow,
        std::vector<std::string> {"read_text_file_lines_next"});
    EXPECT_EQ(fs->permission("deny-copy-file")->deny, std::vector<std::string> {"copy_file"});
    EXPECT_TRUE(fs->permission("deny-copy-file")->allow.empty());
    // The exceptions: ask and confirm map to the command "message", not to commands of their own.
    // Denying ask therefore names the same command that allow-message allows.
    for (auto id : {"allow-ask", "allow-confirm", "allow-message"})
        EXPECT_EQ(c.manifest("dialog")->permission(id)->allow, std::vector<std::string> {"message"}) << id;
    EXPECT_EQ(c.manifest("dialog")->permission("deny-ask")->deny, std::vector<std::string> {"message"});
    EXPECT_EQ(flatten("fs", "scope-app-recursive", Platform::Linux).scope_allow.size(), 10u);
    EXPECT_EQ(flatten("fs", "scope-home", Platform::Linux).scope_allow,
        (std::vector<ScopeValue> {{"path", "$HOME"}, {"path", "$HOME/*"}}));
    auto meta = flatten("fs", "allow-download-meta", Platform::Linux);
    // One reference can carry commands and a scope together: here six commands, limited to the
    // bare folder with no pattern for its contents.
    EXPECT_EQ(meta.allow, (std::vector<std::string> {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
    EXPECT_EQ(meta.scope_allow, (std::vector<ScopeValue> {{"path", "$DOWNLOAD"}}));
    EXPECT_EQ(flatten("fs", "write-files", Platform::Linux).allow.size(), 9u);
}

TEST(PermissionCatalogue, FsDefaultPerPlatform)
{
    const std::vector<std::string> commands {"mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "exists"};
    std::vector<ScopeValue> scope;
    for (auto v : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"})
        scope.push_back({"path", v});
    for (std::string v : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
        scope.push_back({"path", v});
        scope.push_back({"path", v + "/**"});
    }
    auto mac = flatten("fs", "default", Platform::Macos);
    EXPECT_EQ(mac.allow, commands);
    EXPECT_EQ(mac.scope_allow, scope);
    EXPECT_TRUE(mac.scope_deny.empty());
    // What deny-default holds depends on the platform: nothing on macOS, nine paths on Linux and
    // one on Windows.
    EXPECT_TRUE(PermissionCatalogue::get().expand("fs", "deny-default", Platform::Macos).empty());

    auto linux_deny = flatten("fs", "deny-default", Platform::Linux).scope_deny;
    ASSERT_EQ(linux_deny.size(), 9u);
    EXPECT_EQ(linux_deny.front().pattern, "$APPLOCALDATA/CacheStorage/**");
    auto windows_deny = flatten("fs", "deny-default", Platform::Windows).scope_deny;
    EXPECT_EQ(windows_deny, (std::vector<ScopeValue> {{"path", "$APPLOCALDATA/EBWebView/**"}}));
}

TEST(PermissionCatalogue, CoreDefaultGoesThroughTheNineCorePlugins)
{
    // A set, because one plugin can own several of the expanded permissions. The plain "core"
    // manifest holds no permissions itself, so nine of the ten core names appear.
    std::set<std::string> owners;
    for (const auto& e : PermissionCatalogue::get().expand("", "core:default"))
        owners.insert(e.plugin);
    EXPECT_EQ(owners,
        (std::set<std::string> {"core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
            "core:tray", "core:webview", "core:window"}));
    // The sql default leaves out "execute", so a capability that needs it must name it separately.
    auto sql = flatten("sql", "default", Platform::Linux).allow;
    EXPECT_EQ(std::count(sql.begin(), sql.end(), "execute"), 0);
    EXPECT_EQ(sql.size(), 3u);
}

TEST(ResolvedGrants, AppCapabilityGives153KeysAnd164Entries)
{
    auto g = resolve_grants(PermissionCatalogue::get(), access::capability());
    EXPECT_EQ(g.granted.size(), 153u);
    std::size_t entries = 0;
    // Keys with more than one entry, which explain the gap between the two totals: nine keys have
    // one extra entry and one key has two, so 153 + 11 = 164.
    std::map<std::string, std::size_t> multi;
    std::map<std::string, std::size_t> per_plugin;
    for (const auto& [key, list] : g.granted) {
        entries += list.size();
        if (list.size() > 1)
            multi[key] = list.size();
        // Cuts the plugin name out of the key. "plugin:" takes 7 characters, so "plugin:fs|open",
        // with its bar at 9, gives the 2 characters "fs".
        per_plugin[key.substr(7, key.find('|') - 7)]++;
        for (const auto& e : list) {
            EXPECT_TRUE(e.context.local);
            EXPECT_TRUE(e.windows.empty());
            EXPECT_EQ(e.webviews, (std::vector<std::string> {"main", "win-*"}));
            // No entry has a scope of its own, and command_scopes is empty below, so limits on
            // paths and URLs stand only in the plugin-wide global_scope.
            EXPECT_FALSE(e.scope_id);
        }
    }
    EXPECT_EQ(entries, 164u);
    EXPECT_EQ(multi,
        (std::map<std::string, std::size_t> {{"plugin:fs|exists", 2}, {"plugin:fs|mkdir", 2}, {"plugin:fs|open", 2},
            {"plugin:fs|read_dir", 2}, {"plugin:fs|read_file", 2}, {"plugin:fs|read_text_file", 2},
            {"plugin:fs|read_text_file_lines", 2}, {"plugin:fs|read_text_file_lines_next", 3}, {"plugin:fs|write", 2},
            {"plugin:sql|select", 2}}));
    // These thirteen counts add up to the 153 keys.
    EXPECT_EQ(per_plugin,
        (std::map<std::string, std::size_t> {{"app", 8}, {"event", 4}, {"fs", 24}, {"image", 5}, {"menu", 22},
            {"notification", 17}, {"opener", 2}, {"path", 9}, {"resources", 1}, {"sql", 4}, {"tray", 16},
            {"webview", 6}, {"window", 35}}));
    EXPECT_TRUE(g.denied.empty());
    EXPECT_TRUE(g.command_scopes.empty());
    // A command the capability leaves out has no key at all; it is not recorded in denied, which
    // stays empty.
    for (auto key : {"plugin:fs|size", "plugin:dialog|open", "plugin:updater|check", "plugin:opener|open_path",
             "plugin:fs|start_accessing_security_scoped_resource", "plugin:window|create"})
        EXPECT_FALSE(g.granted.contains(key)) << key;

    // Only fs and opener have a global scope; a third plugin gaining one fails here.
    ASSERT_EQ(g.global_scope.size(), 2u);
    EXPECT_EQ(g.global_scope["fs"].allow.size(), 15u);
    EXPECT_EQ(g.global_scope["fs"].deny.size(), 9u); // the Linux web view data
    EXPECT_EQ(g.global_scope["opener"].allow,
        (std::vector<ScopeValue> {{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}));
    // The denied paths follow the platform passed in. The call at the top passes none and gets the
    // nine for Linux.
    auto mac = resolve_grants(PermissionCatalogue::get(), access::capability(), Platform::Macos);
    EXPECT_TRUE(mac.global_scope["fs"].deny.empty());
}

TEST(ProgramGrants, NarrowTheConfigurationFolderToTheAccountSettings)
{
    auto full = resolve_grants(PermissionCatalogue::get(), access::capability());
    auto g = access::grants();
    // Granted commands, the opener scope and the fs denials must stay as resolved; the narrowing
    // touches the allowed fs paths alone.
    EXPECT_EQ(g.granted, full.granted);
    EXPECT_EQ(g.global_scope["opener"].allow, full.global_scope["opener"].allow);
    EXPECT_EQ(g.global_scope["fs"].deny, full.global_scope["fs"].deny);
    std::vector<ScopeValue> expected;
    // The first "$APPCONFIG" entry is replaced where it stands and later ones are dropped, which
    // keeps the order of the others.
    bool placed = false;
    for (const auto& v : full.global_scope["fs"].allow) {
        if (!v.pattern.starts_with("$APPCONFIG"))
            expected.push_back(v);
        else if (!placed) {
            expected.push_back({"path", "$APPCONFIG/account.json"});
            placed = true;
        }
    }
    EXPECT_EQ(g.global_scope["fs"].allow, expected);
    // Three of the 15 entries begin with "$APPCONFIG" and one takes their place: 15 - 3 + 1 = 13.
    EXPECT_EQ(expected.size(), 13u);
}

}
}
