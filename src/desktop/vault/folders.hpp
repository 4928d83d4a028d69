#pragma once
// The path and folder rules of the vault: path comparison of stored texts, the
// checks that refuse a workspace folder or a vault move, and the folder move itself.
// Any thread; no lock.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/sys_error.hpp"
#include "desktop/vault/config.hpp"

namespace app_lib::desktop::vault {

enum class Problem { Missing, Drive, Wiki, System, Same, Nested, NotEmpty };
// The code text: "missing", "drive", "wiki", "system", "same", "nested", "notEmpty".
[[nodiscard]] std::string_view code(Problem problem);

// Path comparison of stored texts: no link resolved, "." and ".." not folded.
[[nodiscard]] std::string path_key(std::string_view text);
[[nodiscard]] bool same_path(std::string_view a, std::string_view b);

// False for a file-system root (and the empty path). Containment and equality of paths part by
// part: base/paths.hpp.
[[nodiscard]] bool has_parent(const std::filesystem::path& path);

// Canonical form (or the path as given), as text, fully lower-cased.
[[nodiscard]] std::string real_lower(const std::filesystem::path& path);

[[nodiscard]] std::optional<Problem> workspace_problem(
    const std::filesystem::path& folder, const std::filesystem::path& wiki_root);

// `already_moved`: roots of an interrupted move whose source is gone while the target exists;
// their target is not checked for emptiness (a retry would fail as "notEmpty").
struct MovedRoots {
    bool wiki {false};
    bool sources {false};
};
[[nodiscard]] std::optional<Problem> relocation_problem(
    const VaultRoots& current, const VaultRoots& target, MovedRoots already_moved = {});

[[nodiscard]] bool is_empty_or_missing(const std::filesystem::path& folder);

// Moves a folder; across volumes it copies (links as links) and then removes the source.
// A completed copy counts as moved even when the clean-up fails (what was left
// is logged); the copy is staged beside the target and renamed into place, and the source is
// first renamed aside, so an interrupted move never looks finished when it is not.
[[nodiscard]] auto move_dir(const std::filesystem::path& from, const std::filesystem::path& to)
    -> std::expected<void, base::IoError>;
[[nodiscard]] auto copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to)
    -> std::expected<void, base::IoError>;

// The metadata (links followed) can be read.
[[nodiscard]] bool exists_meta(const std::filesystem::path& path);
// An existing folder, links followed.
[[nodiscard]] bool is_folder(const std::filesystem::path& path);

}
