#pragma once
// The file-system plug-in's scope: allowed and denied path patterns, widened at run time.
//
// A path is judged by its real location: it is normalised lexically, then every symbolic link on
// the way is resolved (dangling ones too), and the result must match an allowed pattern while
// neither form matches a denied one. Commands then operate on the checked real path.
// Thread-safe: checks may run on any thread while the scope is widened.

#include <expected>
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/base_dirs.hpp"
#include "framework/acl/grants.hpp"

namespace app_lib::framework::acl {

// Whether the last component of a path is followed when it is a symbolic link.
enum class Follow { Yes, No };

class FsScope {
public:
    // Patterns whose variable has no folder here are dropped.
    FsScope(const BaseDirs& dirs, const Scope& scope);

    // Allows `dir` and its direct entries, or everything below it when `recursive`.
    void allow_directory(const std::filesystem::path& dir, bool recursive);

    // The real path to operate on, or "forbidden path: " + path.
    [[nodiscard]] std::expected<std::filesystem::path, std::string> check(
        std::string_view path, Follow follow = Follow::Yes) const;

    // True when a denied pattern covers `dir` or something below it (a checked real path).
    [[nodiscard]] bool holds_denied(const std::filesystem::path& dir) const;

    struct Entry {
        std::filesystem::path base; // lexically normal, absolute
        std::filesystem::path real_base; // `base` with its symbolic links resolved
        std::vector<std::string> tail; // components matched with "*" and "**"
    };

private:
    void add(std::vector<Entry>& list, const BaseDirs& dirs, const std::string& pattern);

    mutable std::shared_mutex m_mutex;
    std::vector<Entry> m_allow;
    std::vector<Entry> m_deny;
};

// "/a/./b/../c" -> "/a/c"; ".." above the root stays at the root. Relative paths keep leading "..".
[[nodiscard]] std::filesystem::path lexically_normal(const std::filesystem::path& path);

// Resolves every symbolic link of an absolute, lexically normal path, the last one only when
// `follow`; components that do not exist are kept as written. Fails on a link loop.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_real(
    const std::filesystem::path& path, Follow follow);

}
