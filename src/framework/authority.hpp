#pragma once
// The runtime authority: decides every "plugin:NAME|cmd" call against the resolved grants and
// holds the plug-ins' scopes. Built once at start-up; thread-safe.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/base_dirs.hpp"
#include "framework/acl/fs_scope.hpp"
#include "framework/acl/grants.hpp"
#include "framework/ipc.hpp"
#include "framework/ipc_access.hpp"

namespace app_lib::framework {

class Authority {
public:
    // From a program's capability, resolved against the catalogue for this system. `origin` is
    // the app origin (app_origin()): pages of that origin are the local context.
    [[nodiscard]] static std::shared_ptr<Authority> create(const acl::PermissionCatalogue& catalogue,
        const acl::Capability& capability, std::string origin, acl::BaseDirs dirs);
    Authority(acl::ResolvedGrants grants, std::string origin, acl::BaseDirs dirs);

    // Any thread. The grant entries that allow `key` ("plugin:fs|read_file") for a caller,
    // or absent when refused. `origin` is the calling page's origin.
    [[nodiscard]] std::optional<std::vector<acl::GrantEntry>> resolve_access(std::string_view key,
        std::string_view window_label, std::string_view webview_label, std::string_view origin) const;

    // Any thread. The refusal text for a plug-in call, or nothing when it may run.
    [[nodiscard]] std::optional<std::string> check(
        const IpcRequest& request, std::string_view plugin, std::string_view cmd) const;

    // Any thread. Widens the fs scope (vault start-up: the wiki root, sources root and archive).
    void allow_directory(const std::filesystem::path& dir, bool recursive);

    [[nodiscard]] const acl::FsScope& fs_scope() const { return m_fs_scope; }
    [[nodiscard]] const acl::BaseDirs& dirs() const { return m_dirs; }
    // Any thread. Opener scope: nothing when the URL may be opened, else "Not allowed to open url " + url.
    [[nodiscard]] std::optional<std::string> check_url(std::string_view url) const;
    [[nodiscard]] const acl::ResolvedGrants& grants() const { return m_grants; }

private:
    mutable std::mutex m_mutex;
    acl::ResolvedGrants m_grants;
    std::string m_origin;
    acl::BaseDirs m_dirs;
    acl::FsScope m_fs_scope;
};

}
