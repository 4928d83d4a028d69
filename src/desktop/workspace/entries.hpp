#pragma once
// Entry operations of the Sources view: create notes, drawings and folders; rename, move,
// trash and reveal entries. Create, rename, move and reveal run on the UI thread (synchronous
// commands); delete runs on a runtime worker. No lock is held during file work.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/os/opener.hpp"
#include "desktop/os/trash.hpp"
#include "desktop/workspace/errors.hpp"

namespace app_lib::desktop::workspace {

enum class EntryKind { Note, Drawing, Folder };

// The empty drawing document a new drawing holds.
inline constexpr std::string_view kEmptyDrawing =
    R"({"type":"excalidraw","version":2,"source":"https://varzo.app","elements":[],"appState":{},"files":{}})";

// Creates the entry exclusively in `folder`; answers its workspace path. "exists" when the
// name is taken; a name taken by someone else after that test moves on to the next free name.
[[nodiscard]] auto create_entry(const std::filesystem::path& root, std::string_view folder, std::string_view name,
    EntryKind kind) -> std::expected<std::string, Code>;

// Renames in place, keeping a file's extension when the new name has none; never replaces
// another entry. Answers the new workspace path.
[[nodiscard]] auto rename_entry(const std::filesystem::path& root, std::string_view path, std::string_view name)
    -> std::expected<std::string, Code>;

// Moves into the folder `dir`; never replaces another entry. Answers the new workspace path.
[[nodiscard]] auto move_entry(const std::filesystem::path& root, std::string_view path, std::string_view dir)
    -> std::expected<std::string, Code>;

// "trash", or "permanent" where the platform has no trash. A failed move writes
// "[workspace] could not move {path} to the trash: {message}" to standard error.
[[nodiscard]] auto delete_entry(const std::filesystem::path& root, std::string_view path, os::Trash& trash)
    -> std::expected<std::string, Code>;

// Shows the entry (the root itself and reserved entries included) in the file manager.
// Error: the opener's text, or a path code's text.
[[nodiscard]] auto reveal_entry(const std::filesystem::path& base, std::string_view path, os::Opener& opener)
    -> std::expected<void, std::string>;

}
