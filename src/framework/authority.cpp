/*
 * Decides whether a page may run a plug-in command or open a URL, from grants resolved beforehand.
 * check builds the command's key and passes it with the caller's label and origin to
 * resolve_access, which tests denials before grants. check_url reads the opener scope in the same
 * order, and allow_directory widens m_fs_scope without touching m_grants.
 */
#include "framework/authority.hpp"

#include <fmt/format.h>

#include "framework/acl/glob.hpp"

namespace app_lib::framework {
namespace {

bool context_matches(const acl::Context& c, std::string_view origin, std::string_view app_origin)
{
    bool local = origin == app_origin;
    if (c.local)
        return local;
    // A remote entry never covers the app's own pages, even if its pattern would match their
    // origin.
    return !local && acl::glob_match(c.remote_pattern, origin);
}

bool any_match(const std::vector<std::string>& patterns, std::string_view label)
{
    for (const auto& p : patterns)
        if (acl::glob_match(p, label))
            return true;
    return false;
}

const acl::Scope& scope_of(const acl::ResolvedGrants& g, const std::string& plugin)
{
    // Static, so the returned reference stays valid for a plug-in that has no scope.
    static const acl::Scope empty;
    auto it = g.global_scope.find(plugin);
    return it == g.global_scope.end() ? empty : it->second;
}

}

std::shared_ptr<Authority> Authority::create(const acl::PermissionCatalogue& catalogue,
    const acl::Capability& capability, std::string origin, acl::BaseDirs dirs)
{
    return std::make_shared<Authority>(acl::resolve_grants(catalogue, capability), std::move(origin), std::move(dirs));
}

// m_fs_scope is built from the members m_dirs and m_grants, as the parameters have been moved from
// by then. It must stay declared after both.
Authority::Authority(acl::ResolvedGrants grants, std::string origin, acl::BaseDirs dirs)
    : m_grants(std::move(grants))
    , m_origin(std::move(origin))
    , m_dirs(std::move(dirs))
    , m_fs_scope(m_dirs, scope_of(m_grants, "fs"))
{ }

std::optional<std::vector<acl::GrantEntry>> Authority::resolve_access(
    std::string_view key, std::string_view window_label, std::string_view webview_label, std::string_view origin) const
{
    std::lock_guard lock(m_mutex);
    std::string k(key);
    // One denied entry with a matching context refuses the key, whatever the caller's labels and
    // whatever is granted.
    if (auto d = m_grants.denied.find(k); d != m_grants.denied.end())
        for (const auto& e : d->second)
            if (context_matches(e.context, origin, m_origin))
                return std::nullopt;
    auto g = m_grants.granted.find(k);
    if (g == m_grants.granted.end())
        return std::nullopt;
    std::vector<acl::GrantEntry> kept;
    // Either a web view or a window pattern is enough, but the context must match as well. An
    // entry with both lists empty matches no caller.
    for (const auto& e : g->second)
        if (context_matches(e.context, origin, m_origin) &&
            (any_match(e.webviews, webview_label) || any_match(e.windows, window_label)))
            kept.push_back(e);
    if (kept.empty())
        return std::nullopt;
    return kept;
}

std::optional<std::string> Authority::check(
    const IpcRequest& request, std::string_view plugin, std::string_view cmd) const
{
    auto key = fmt::format("plugin:{}|{}", plugin, cmd);
    // App windows hold one web view labelled like the window; web tabs are refused by their own label.
    if (resolve_access(key, request.webview_label, request.webview_label, request.origin))
        return std::nullopt;
    return fmt::format("Command {} not allowed by ACL", key);
}

void Authority::allow_directory(const std::filesystem::path& dir, bool recursive)
{
    m_fs_scope.allow_directory(dir, recursive);
}

std::optional<std::string> Authority::check_url(std::string_view url) const
{
    // A deny match wins over an allow match, and a URL matching neither is refused, so an absent
    // opener scope refuses every URL.
    for (const auto& v : scope_of(m_grants, "opener").deny)
        if (v.key == "url" && acl::glob_match(v.pattern, url))
            return fmt::format("Not allowed to open url {}", url);
    for (const auto& v : scope_of(m_grants, "opener").allow)
        if (v.key == "url" && acl::glob_match(v.pattern, url))
            return std::nullopt;
    return fmt::format("Not allowed to open url {}", url);
}

}
