#pragma once
// Workspace paths and names: the one confinement core every workspace command
// calls, the reserved "conversations" folder, and the small naming functions.
// Any thread. Only `workspace_root`, `workspace_file` and `place` touch shared state: they
// hold the `VaultState` lock just to read the workspace and release it before file work.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/opened/opened.hpp"
#include "desktop/vault/vault.hpp"

namespace app_lib::desktop::workspace {

enum class PathError { NoWorkspace, Outside, NotFound, Conversations, NotOpened };
// "noWorkspace", "outside", "notFound", "conversations", "notOpened".
[[nodiscard]] std::string_view code(PathError error);

// The open workspace's root (`VaultConfig::resolve` of it), looked up afresh.
[[nodiscard]] auto workspace_root(vault::VaultState& vault) -> std::expected<std::filesystem::path, PathError>;

// The canonical absolute path of an existing entry inside the workspace.
// A path holding NUL is "outside" (it would be cut at the system call).
[[nodiscard]] auto resolve(const std::filesystem::path& root, std::string_view path)
    -> std::expected<std::filesystem::path, PathError>;

// The path of an existing entry the user may change, not made canonical (links act on
// themselves): never the root ("outside"), never inside the reserved folder ("conversations").
[[nodiscard]] auto own_entry(const std::filesystem::path& root, std::string_view path)
    -> std::expected<std::filesystem::path, PathError>;

using opened::LocateOutside;

// (base folder, relative name) for a target: "ext:" + absolute path through `locate`
// ("notOpened"), otherwise the workspace root and the text unchanged.
[[nodiscard]] auto place(vault::VaultState& vault, const LocateOutside& locate, std::string_view target)
    -> std::expected<std::pair<std::filesystem::path, std::string>, PathError>;

// `workspace_root` then `resolve`; the error as its code text.
[[nodiscard]] auto workspace_file(vault::VaultState& vault, std::string_view path)
    -> std::expected<std::filesystem::path, std::string>;

// The first name component equals "conversations", ASCII case-insensitively.
[[nodiscard]] bool in_conversations(std::string_view path);

// The last component's extension, lower-cased, is one of `list` (lower-case, no dot).
[[nodiscard]] bool has_ext(std::string_view path, std::initializer_list<std::string_view> list);

// A name no entry of the folder bears: name, then "stem (1).ext", "stem (2).ext", ...
// Only looks; reserves nothing.
[[nodiscard]] std::string free_name(const std::filesystem::path& folder, std::string_view name);

// Joins a workspace path and a name with "/".
[[nodiscard]] std::string rel_of(std::string_view folder, std::string_view name);

// Milliseconds since the epoch of the entry itself (a link's own time); 0 when unknown.
[[nodiscard]] std::uint64_t modified_ms(const std::filesystem::path& entry);

}
