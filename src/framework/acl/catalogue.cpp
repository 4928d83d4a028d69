/*
 * Holds the built-in permissions of each plug-in and turns a reference such as "fs:default" into
 * the single permissions behind it. The constructor makes a manifest per plug-in, mostly from
 * command lists, where each command yields an allow and a deny permission; sets then group
 * permissions or other sets by name. Those names are looked up only during `expand`, so a set may
 * be defined before its members, and a name that matches nothing is dropped silently. `expand`
 * follows sets depth first and filters the permissions by platform.
 */
#include "framework/acl/catalogue.hpp"

#include <utility>

namespace app_lib::framework::acl {
namespace {

using Strings = std::vector<std::string>;

// Bounds the recursion in `expand_into`, so that sets naming each other in a circle come to an
// end.
constexpr int kMaxDepth = 16;

Permission allow_permission(std::string id, Strings commands)
{
    return Permission {.identifier = std::move(id), .allow = std::move(commands)};
}

Permission deny_permission(std::string id, Strings commands)
{
    return Permission {.identifier = std::move(id), .deny = std::move(commands)};
}

void add(PluginManifest& m, Permission p)
{
    // The id is copied first because `p`, which owns it, is moved in the same call. A second
    // permission with the same id replaces the first.
    auto id = p.identifier;
    m.permissions.insert_or_assign(std::move(id), std::move(p));
}

void add_set(PluginManifest& m, std::string id, Strings members)
{
    // `id` serves as the key and again inside the value, so it is copied and not moved.
    m.sets.insert_or_assign(id, PermissionSet {.identifier = id, .permissions = std::move(members)});
}

// The naming rule: "allow-c" and "deny-c" for every command c.
PluginManifest ordinary(const Strings& commands)
{
    PluginManifest m;
    for (const auto& c : commands) {
        // The id is in kebab form but the command keeps its underscores: "read_dir" becomes
        // permission "allow-read-dir" with command "read_dir".
        add(m, allow_permission("allow-" + kebab(c), {c}));
        add(m, deny_permission("deny-" + kebab(c), {c}));
    }
    return m;
}

// The references carry no colon, so `expand` looks them up in the plug-in that owns the set.
Strings allow_refs(const Strings& commands)
{
    Strings out;
    for (const auto& c : commands)
        out.push_back("allow-" + kebab(c));
    return out;
}

void set_default(PluginManifest& m, Strings members)
{
    // Kept apart from `sets`, since `PluginManifest::set` answers "default" from this field alone.
    m.default_set = PermissionSet {.identifier = "default", .permissions = std::move(members)};
}

// These lists are filled while the program's globals are initialised, so the first `get()` must
// come after that and not from a global in another source file.
const Strings kAppCommands {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
    "fetch_data_store_identifiers", "fetch_profile_identifiers", "framework_version", "identifier", "name",
    "register_listener", "remove_data_store", "remove_listener", "remove_profile", "set_app_theme",
    "set_dock_visibility", "supports_multiple_windows", "version"};
// Names here must also stand in the command list: `ordinary` makes the permissions from that list,
// and a default without one would expand to nothing.
const Strings kAppDefault {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows"};
const Strings kEventCommands {"emit", "emit_to", "listen", "unlisten"};
const Strings kImageCommands {"from_bytes", "from_path", "new", "rgba", "size"};
const Strings kMenuCommands {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text"};
const Strings kPathCommands {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory", "resolve_external_bin"};
const Strings kResourcesCommands {"close"};
const Strings kTrayCommands {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
    "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible", "show_menu"};
const Strings kWebviewCommands {"clear_all_browsing_data", "create_webview", "create_webview_window",
    "get_all_webviews", "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
    "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size"};
// Creating, closing, moving or navigating beyond these needs its own grant; apart from the
// developer tools toggle, the defaults just read state.
const Strings kWebviewDefault {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
const Strings kWindowCommands {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
    "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
    "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
    "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
    "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
    "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
// Queries, plus the one action "internal_toggle_maximize". Commands such as "close", "hide" or
// "set_title" have to be granted separately.
const Strings kWindowDefault {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
    "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
    "activity_name", "scene_identifier", "internal_toggle_maximize"};
const Strings kFsCommands {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
    "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
    "seek", "size", "start_accessing_security_scoped_resource", "stat", "stop_accessing_security_scoped_resource",
    "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"};
const Strings kNotificationCommands {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
    "get_active", "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "remove_listener", "request_permission", "show"};
const Strings kSqlCommands {"close", "execute", "load", "select"};
const Strings kUpdaterCommands {"check", "download", "download_and_install", "install"};

// The base folders of the fs scope permissions; "app" stands for the five application folders.
const std::vector<std::pair<std::string, Strings>> kFolders {
    {"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}}, {"appcache", {"$APPCACHE"}},
    {"appconfig", {"$APPCONFIG"}}, {"appdata", {"$APPDATA"}}, {"applocaldata", {"$APPLOCALDATA"}},
    {"applog", {"$APPLOG"}}, {"audio", {"$AUDIO"}}, {"cache", {"$CACHE"}}, {"config", {"$CONFIG"}}, {"data", {"$DATA"}},
    {"desktop", {"$DESKTOP"}}, {"document", {"$DOCUMENT"}}, {"download", {"$DOWNLOAD"}}, {"exe", {"$EXE"}},
    {"font", {"$FONT"}}, {"home", {"$HOME"}}, {"localdata", {"$LOCALDATA"}}, {"log", {"$LOG"}},
    {"picture", {"$PICTURE"}}, {"public", {"$PUBLIC"}}, {"resource", {"$RESOURCE"}}, {"runtime", {"$RUNTIME"}},
    {"temp", {"$TEMP"}}, {"template", {"$TEMPLATE"}}, {"video", {"$VIDEO"}}};

// The "path" key marks these values as file patterns; the opener plug-in uses "url" in the same
// place.
std::vector<ScopeValue> paths(const Strings& patterns)
{
    std::vector<ScopeValue> out;
    for (const auto& p : patterns)
        out.push_back({"path", p});
    return out;
}

// Carries patterns but no commands, so it grants no command by itself; the sets below pair it with
// permissions that do.
Permission scope_permission(std::string id, const Strings& patterns)
{
    return Permission {.identifier = std::move(id), .scope_allow = paths(patterns)};
}

PluginManifest fs_manifest()
{
    auto m = ordinary(kFsCommands);
    // Besides the permission per command, these group several commands under one id without the
    // "allow-" prefix. "read-all" covers folders, contents and watching, and "read-files" leaves
    // out "read_dir" and the watch commands.
    add(m,
        allow_permission("read-all",
            {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
                "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}));
    add(m, allow_permission("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
    add(m,
        allow_permission("read-files",
            {"read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "seek",
                "stat", "lstat", "fstat", "exists"}));
    // Differs from "read-dirs" just by "size"; neither includes a command that reads file
    // contents.
    add(m, allow_permission("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
    // Has no commands and no patterns of its own, yet it makes the reference "fs:scope" resolve to
    // a permission instead of to nothing.
    add(m, Permission {.identifier = "scope"});
    // Denies the web view's own storage inside the application's local data folder. The platform
    // list makes `applies` drop it elsewhere, so each system gets the patterns for its own web
    // view.
    add(m,
        Permission {.identifier = "deny-webview-data-linux",
            .scope_deny =
                paths({"$APPLOCALDATA/CacheStorage/**", "$APPLOCALDATA/cookies", "$APPLOCALDATA/hsts-storage.sqlite",
                    "$APPLOCALDATA/serviceworkers/**", "$APPLOCALDATA/WebKitCache/**", "$APPLOCALDATA/databases/**",
                    "$APPLOCALDATA/localstorage/**", "$APPLOCALDATA/mediakeys/**", "$APPLOCALDATA/storage/**"}),
            .platforms = std::vector {Platform::Linux}});
    add(m,
        Permission {.identifier = "deny-webview-data-windows",
            .scope_deny = paths({"$APPLOCALDATA/EBWebView/**"}),
            .platforms = std::vector {Platform::Windows}});

    for (const auto& [folder, vars] : kFolders) {
        Strings index, direct, recursive;
        for (const auto& v : vars) {
            index.push_back(v);
            direct.push_back(v);
            direct.push_back(v + "/*");
            recursive.push_back(v);
            recursive.push_back(v + "/**");
        }
        add(m, scope_permission("scope-" + folder + "-index", index));
        add(m, scope_permission("scope-" + folder, direct));
        add(m, scope_permission("scope-" + folder + "-recursive", recursive));
        // "read-all" is a permission and "write-all" a set that is added after this loop; `expand`
        // accepts both as members.
        add_set(m, "allow-" + folder + "-read", {"read-all", "scope-" + folder});
        add_set(m, "allow-" + folder + "-read-recursive", {"read-all", "scope-" + folder + "-recursive"});
        add_set(m, "allow-" + folder + "-write", {"write-all", "scope-" + folder});
        add_set(m, "allow-" + folder + "-write-recursive", {"write-all", "scope-" + folder + "-recursive"});
        // Plain metadata access is tied to the index scope, which names the folder but not its
        // contents, unlike the read and write sets above.
        add_set(m, "allow-" + folder + "-meta", {"read-meta", "scope-" + folder + "-index"});
        add_set(m, "allow-" + folder + "-meta-recursive", {"read-meta", "scope-" + folder + "-recursive"});
    }
    Strings write_all {"allow-mkdir", "allow-create", "allow-copy-file", "allow-remove", "allow-rename",
        "allow-truncate", "allow-ftruncate", "allow-write", "allow-write-file", "allow-write-text-file"};
    add_set(m, "write-all", write_all);
    // Removes "allow-mkdir", so that entry has to stay first in the list. "write-files" is thereby
    // "write-all" without making folders; `add_set` took its own copy before.
    write_all.erase(write_all.begin());
    add_set(m, "write-files", write_all);
    // With the index scope, this covers making the five application folders themselves and not
    // folders inside them.
    add_set(m, "create-app-specific-dirs", {"allow-mkdir", "scope-app-index"});
    add_set(m, "read-app-specific-dirs-recursive",
        {"allow-read-dir", "allow-read-file", "allow-read-text-file", "allow-read-text-file-lines",
            "allow-read-text-file-lines-next", "allow-exists", "scope-app-recursive"});
    // Names both systems' denials; the platform filter keeps the one that fits.
    add_set(m, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
    set_default(m, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
    return m;
}

// For plug-ins whose default set allows each of their commands.
PluginManifest all_default(const Strings& commands)
{
    auto m = ordinary(commands);
    set_default(m, allow_refs(commands));
    return m;
}

// Splits a reference at its last colon: "core:path:default" -> ("core:path", "default").
std::pair<std::string_view, std::string_view> split_reference(std::string_view plugin, std::string_view reference)
{
    auto colon = reference.rfind(':');
    // A bare id belongs to the plug-in it was used in: "allow-open" inside "dialog" gives
    // ("dialog", "allow-open"). Both results are views into the arguments, which must outlive
    // them.
    if (colon == std::string_view::npos)
        return {plugin, reference};
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

bool applies(const Permission& p, Platform platform)
{
    // No list means that the permission holds on every platform, whereas an empty list would match
    // none.
    if (!p.platforms)
        return true;
    for (auto q : *p.platforms)
        if (q == platform)
            return true;
    return false;
}

}

// Changes underscores and nothing else: "read_text_file" becomes "read-text-file", and upper case
// stays as it is.
std::string kebab(std::string_view command)
{
    std::string out(command);
    for (auto& c : out)
        if (c == '_')
            c = '-';
    return out;
}

// Answers null for an unknown id; otherwise the pointer leads into this manifest and is valid as
// long as the entry stays.
const Permission* PluginManifest::permission(std::string_view id) const
{
    auto it = permissions.find(std::string(id));
    return it == permissions.end() ? nullptr : &it->second;
}

const PermissionSet* PluginManifest::set(std::string_view id) const
{
    // A manifest without a default set answers null here, even if `sets` had an entry with that
    // name.
    if (id == "default")
        return default_set ? &*default_set : nullptr;
    auto it = sets.find(std::string(id));
    return it == sets.end() ? nullptr : &it->second;
}

PermissionCatalogue::PermissionCatalogue()
{
    // "core" has no commands of its own. Its default set fans out to the plug-ins below, whose
    // names contain a colon themselves; this is why references are split at the last one.
    PluginManifest core;
    set_default(core,
        {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
            "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"});
    m_plugins.emplace("core", std::move(core));

    auto app = ordinary(kAppCommands);
    set_default(app, allow_refs(kAppDefault));
    m_plugins.emplace("core:app", std::move(app));
    m_plugins.emplace("core:event", all_default(kEventCommands));
    m_plugins.emplace("core:image", all_default(kImageCommands));
    m_plugins.emplace("core:menu", all_default(kMenuCommands));
    m_plugins.emplace("core:path", all_default(kPathCommands));
    m_plugins.emplace("core:resources", all_default(kResourcesCommands));
    m_plugins.emplace("core:tray", all_default(kTrayCommands));
    auto webview = ordinary(kWebviewCommands);
    set_default(webview, allow_refs(kWebviewDefault));
    m_plugins.emplace("core:webview", std::move(webview));
    auto window = ordinary(kWindowCommands);
    set_default(window, allow_refs(kWindowDefault));
    m_plugins.emplace("core:window", std::move(window));

    // Ask and confirm have no command of their own: their permissions list "message". "deny-ask"
    // therefore names the same command as "deny-message", and the default set needs just
    // "allow-message" for all three.
    auto dialog = ordinary({"message", "open", "save"});
    add(dialog, allow_permission("allow-ask", {"message"}));
    add(dialog, allow_permission("allow-confirm", {"message"}));
    add(dialog, deny_permission("deny-ask", {"message"}));
    add(dialog, deny_permission("deny-confirm", {"message"}));
    set_default(dialog, {"allow-message", "allow-save", "allow-open"});
    m_plugins.emplace("dialog", std::move(dialog));

    m_plugins.emplace("fs", fs_manifest());
    m_plugins.emplace("log", all_default({"log"}));
    m_plugins.emplace("notification", all_default(kNotificationCommands));

    // The default set allows opening addresses and revealing items, but leaves out "open_path".
    // "allow-default-urls" adds the address patterns that go with "allow-open-url" and has no
    // commands itself.
    auto opener = ordinary({"open_path", "open_url", "reveal_item_in_dir"});
    add(opener,
        Permission {.identifier = "allow-default-urls",
            .scope_allow = std::vector<ScopeValue> {
                {"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}});
    set_default(opener, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    m_plugins.emplace("opener", std::move(opener));

    // "execute" is left out of the default set, so running it needs "allow-execute" on top.
    auto sql = ordinary(kSqlCommands);
    set_default(sql, {"allow-close", "allow-load", "allow-select"});
    m_plugins.emplace("sql", std::move(sql));
    m_plugins.emplace("updater", all_default(kUpdaterCommands));
}

const PermissionCatalogue& PermissionCatalogue::get()
{
    // Built on the first call, which the language makes safe across threads. The reference is
    // const, so plug-ins cannot be added to this shared instance.
    static const PermissionCatalogue catalogue;
    return catalogue;
}

void PermissionCatalogue::add_plugin(std::string name, PluginManifest manifest)
{
    // Replaces a plug-in of the same name as a whole instead of merging. `expand` hands out
    // pointers into the stored manifests, so plug-ins belong in place before results are taken.
    m_plugins.insert_or_assign(std::move(name), std::move(manifest));
}

const PluginManifest* PermissionCatalogue::manifest(std::string_view plugin) const
{
    auto it = m_plugins.find(std::string(plugin));
    return it == m_plugins.end() ? nullptr : &it->second;
}

// Results come in the order in which the sets list their members, and a permission reached twice
// appears twice. "fs:default" on Linux gives 10: two from "create-app-specific-dirs", seven from
// "read-app-specific-dirs-recursive" and one from "deny-default". An unknown reference gives an
// empty list.
std::vector<ExpandedPermission> PermissionCatalogue::expand(
    std::string_view plugin, std::string_view reference, Platform platform) const
{
    std::vector<ExpandedPermission> out;
    expand_into(plugin, reference, platform, out, 0);
    return out;
}

void PermissionCatalogue::expand_into(std::string_view plugin, std::string_view reference, Platform platform,
    std::vector<ExpandedPermission>& out, int depth) const
{
    // The first call has depth 0, so depths 0 to 16 are still expanded and deeper members are
    // dropped without an error.
    if (depth > kMaxDepth)
        return;
    auto [owner, id] = split_reference(plugin, reference);
    const auto* m = manifest(owner);
    if (!m)
        return;
    // A permission wins over a set with the same id. The return also applies when the platform
    // does not fit, so a filtered permission never falls through to a set. "default" skips this
    // step because it is reserved for the default set.
    if (id != "default") {
        if (const auto* p = m->permission(id)) {
            if (applies(*p, platform))
                out.push_back({std::string(owner), p});
            return;
        }
    }
    // Members are resolved against `owner` and not `plugin`: when "core" refers to
    // "core:path:default", the member "allow-join" must be sought in "core:path".
    if (const auto* s = m->set(id))
        for (const auto& member : s->permissions)
            expand_into(owner, member, platform, out, depth + 1);
}

}
