/*
 * Decides which file a workspace path may reach, and supplies the name helpers used around that.
 * Paths are cut into components by split, and resolve refuses any that climb or start at the root
 * before it asks the file system where the rest leads. own_entry and workspace_file build on
 * resolve, while place only picks the base folder and leaves the relative name unchecked, so its
 * caller still has to resolve the pair. Nothing is cached or reserved: each answer describes the
 * disk at the time of the call.
 */
#include "desktop/workspace/paths.hpp"

#include <cstdint>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/paths.hpp"
#include "base/text.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

std::string_view code(PathError error)
{
    switch (error) {
    case PathError::NoWorkspace:
        return "noWorkspace";
    case PathError::Outside:
        return "outside";
    case PathError::NotFound:
        return "notFound";
    case PathError::Conversations:
        return "conversations";
    case PathError::NotOpened:
        return "notOpened";
    }
    return "outside";
}

namespace {

enum class Kind { Root, Cur, Parent, Name };
struct Component {
    Kind kind;
    std::string_view text;
};

// The one splitter: "/"-separated; empty parts dropped; "." kept only where it starts a
// relative path.
std::vector<Component> split(std::string_view path)
{
    // For example "/a//b/" gives Root, a, b; "./a/." gives Cur, a; and "a/../b" keeps its Parent,
    // so callers can refuse it.
    std::vector<Component> out;
    if (path.starts_with('/')) {
        out.push_back({Kind::Root, "/"});
    }
    std::size_t i = 0;
    bool first = true;
    for (;;) {
        const auto j = path.find('/', i);
        const auto part = path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (part == ".") {
            if (first && out.empty()) {
                out.push_back({Kind::Cur, part});
            }
        } else if (part == "..") {
            out.push_back({Kind::Parent, part});
        } else if (!part.empty()) {
            out.push_back({Kind::Name, part});
        }
        // Cleared after the first part even when that part was empty, so a "." further along is
        // dropped.
        first = false;
        if (j == std::string_view::npos) {
            break;
        }
        i = j + 1;
    }
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Folds A to Z only, independent of the locale; other bytes must match exactly.
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[k]) != fold(b[k])) {
            return false;
        }
    }
    return true;
}

// The last name component, as Rust's `file_name` has it: none for "..", a root or "".
std::optional<std::string_view> last_name(std::string_view path)
{
    const auto parts = split(path);
    if (parts.empty() || parts.back().kind != Kind::Name) {
        return std::nullopt;
    }
    return parts.back().text;
}

// (stem, suffix): suffix is "." + extension, "." alone for a name ending in ".", or empty.
std::pair<std::string_view, std::string_view> stem_suffix(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".env" is all stem. With several dots
    // the last one splits, so "x.tar.gz" gives "x.tar" and ".gz".
    if (dot == std::string_view::npos || dot == 0) {
        return {name, {}};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

bool exists_followed(const fs::path& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

}

auto workspace_root(vault::VaultState& vault) -> std::expected<fs::path, PathError>
{
    // The path is built as a value while the lock is held, so the result stays valid after the
    // lock is released and the configuration changes.
    auto lock = vault.lock();
    if (!lock->config.workspace) {
        return std::unexpected(PathError::NoWorkspace);
    }
    return fs::path(lock->config.resolve(*lock->config.workspace));
}

auto resolve(const fs::path& root, std::string_view path) -> std::expected<fs::path, PathError>
{
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(PathError::Outside);
    }
    // Refused by form alone: "a/../b" is outside even though it would end up inside. This also
    // protects the join below, where an absolute right side would replace the root.
    for (const auto& c : split(path)) {
        if (c.kind == Kind::Root || c.kind == Kind::Parent) {
            return std::unexpected(PathError::Outside);
        }
    }
    const fs::path joined = path.empty() ? root : root / fs::path(std::string(path));
    std::error_code ec;
    // Both sides are made canonical, because the root may itself be reached through a link and
    // would then not compare as a prefix. A root that cannot be resolved means no workspace, not a
    // missing file.
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) {
        return std::unexpected(PathError::NoWorkspace);
    }
    const fs::path canonical = fs::canonical(joined, ec);
    if (ec) {
        return std::unexpected(PathError::NotFound);
    }
    // Tested after links are followed, so a link inside the workspace that points elsewhere is
    // refused by its target.
    if (!base::is_under(canonical.native(), canonical_root.native())) {
        return std::unexpected(PathError::Outside);
    }
    return canonical;
}

auto own_entry(const fs::path& root, std::string_view path) -> std::expected<fs::path, PathError>
{
    // Used only as a check of existence and confinement; its canonical path is dropped, because a
    // change made there would hit a link's target instead of the link.
    if (auto r = resolve(root, path); !r) {
        return std::unexpected(r.error());
    }
    std::string_view trimmed = path;
    while (trimmed.starts_with('/')) {
        trimmed.remove_prefix(1);
    }
    // A trailing slash makes system calls follow a link, so "link/" must become "link" for the
    // link itself to be acted on.
    while (trimmed.ends_with('/')) {
        trimmed.remove_suffix(1);
    }
    // Paths such as "" and "." resolve to the root and hold no name component, which is how the
    // root is kept from being changed.
    bool named = false;
    for (const auto& c : split(trimmed)) {
        named = named || c.kind == Kind::Name;
    }
    if (!named) {
        return std::unexpected(PathError::Outside);
    }
    if (in_conversations(trimmed)) {
        return std::unexpected(PathError::Conversations);
    }
    return root / fs::path(std::string(trimmed));
}

auto place(vault::VaultState& vault, const LocateOutside& locate, std::string_view target)
    -> std::expected<std::pair<fs::path, std::string>, PathError>
{
    if (target.size() >= 4 && target.starts_with("ext:")) {
        const std::string_view absolute = target.substr(4);
        if (absolute.find('\0') != std::string_view::npos) {
            return std::unexpected(PathError::NotOpened);
        }
        // An empty locate function counts as having found nothing, so the target is reported as
        // not opened.
        auto located = locate ? locate(fs::path(std::string(absolute))) : std::nullopt;
        if (!located) {
            return std::unexpected(PathError::NotOpened);
        }
        return *located;
    }
    auto root = workspace_root(vault);
    if (!root) {
        return std::unexpected(root.error());
    }
    return std::pair {*root, std::string(target)};
}

auto workspace_file(vault::VaultState& vault, std::string_view path) -> std::expected<fs::path, std::string>
{
    auto root = workspace_root(vault);
    if (!root) {
        return std::unexpected(std::string(code(root.error())));
    }
    auto file = resolve(*root, path);
    if (!file) {
        return std::unexpected(std::string(code(file.error())));
    }
    return *file;
}

bool in_conversations(std::string_view path)
{
    for (const auto& c : split(path)) {
        if (c.kind == Kind::Name) {
            // The first name decides and the loop ends there: "./Conversations/x" is inside,
            // "notes/conversations" is not.
            return base::is_utf8(c.text) && ascii_iequal(c.text, "conversations");
        }
    }
    return false;
}

bool has_ext(std::string_view path, std::initializer_list<std::string_view> list)
{
    const auto name = last_name(path);
    if (!name) {
        return false;
    }
    const auto [stem, suffix] = stem_suffix(*name);
    // An equal length means stem_suffix found no suffix, and substr(1) on an empty view would
    // throw. For "a." the suffix is "." and the extension compared is empty.
    if (stem.size() == name->size()) {
        return false; // no extension
    }
    const std::string_view ext = suffix.substr(1);
    if (!base::is_utf8(ext)) {
        return false;
    }
    const std::string lowered = base::lower(ext);
    for (const auto want : list) {
        if (lowered == want) {
            return true;
        }
    }
    return false;
}

std::string free_name(const fs::path& folder, std::string_view name)
{
    if (!exists_followed(folder / fs::path(std::string(name)))) {
        return std::string(name);
    }
    // With "a.txt" taken the tries run "a (1).txt", "a (2).txt" and so on; ".env" becomes ".env
    // (1)". Another process can take the name before it is used, so creation must still be
    // exclusive.
    auto [stem, suffix] = stem_suffix(name);
    std::string s = base::is_utf8(stem) ? std::string(stem) : std::string(name);
    std::string x = base::is_utf8(suffix) ? std::string(suffix) : std::string();
    for (std::int32_t n = 1;; ++n) {
        std::string candidate = fmt::format("{} ({}){}", s, n, x);
        // The upper bound is tested before ++n, which would otherwise overflow a signed integer.
        if (!exists_followed(folder / candidate) || n == INT32_MAX) {
            return candidate;
        }
    }
}

std::string rel_of(std::string_view folder, std::string_view name)
{
    // "notes//" and "a.md" give "notes/a.md"; a folder of "" or "/" gives the bare name, without a
    // leading slash that resolve would refuse.
    while (folder.ends_with('/')) {
        folder.remove_suffix(1);
    }
    if (folder.empty()) {
        return std::string(name);
    }
    return fmt::format("{}/{}", folder, name);
}

std::uint64_t modified_ms(const fs::path& entry)
{
    struct stat st { };
    // Times before 1970 are negative and would wrap to huge unsigned values, so they count as
    // unknown. Otherwise 12 s and 345678901 ns give 12345.
    if (::lstat(entry.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000ULL +
        static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000ULL;
}

}
