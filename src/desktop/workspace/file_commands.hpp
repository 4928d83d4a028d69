#pragma once
// The workspace file commands: listings, readers, writers, entry operations, full-text search
// and the finder. Each handler reads the workspace root (holding the `VaultState` lock only
// for that), calls one function of the module and answers JSON, raw bytes or the error code.
//
// Threads: the listings, `delete_workspace_entry`, `search_workspace` and
// `find_workspace_files` run on a runtime worker; the rest on the UI thread.
// `locate` is `Opened::locate` for "ext:" targets (empty: every such key is "notOpened").

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "desktop/os/opener.hpp"
#include "desktop/os/trash.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/workspace/paths.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

using Answer = std::expected<framework::Json, std::string>;
using RawAnswer = std::expected<framework::Bytes, std::string>;

// runtime worker
[[nodiscard]] Answer list_workspace(vault::VaultState& vault, const std::string& dir);
[[nodiscard]] Answer list_tree_folder(vault::VaultState& vault, const std::string& dir, std::optional<bool> by_time);
[[nodiscard]] Answer list_workspace_files(
    vault::VaultState& vault, std::optional<std::uint64_t> limit, const std::optional<std::string>& dir);
[[nodiscard]] Answer list_workspace_notes(vault::VaultState& vault, std::optional<bool> files);
[[nodiscard]] Answer find_workspace_notes(vault::VaultState& vault, const std::string& name, std::optional<bool> files);

// UI thread
[[nodiscard]] Answer read_workspace_file(
    vault::VaultState& vault, const LocateOutside& locate, const std::string& path);
[[nodiscard]] RawAnswer read_workspace_document(
    vault::VaultState& vault, const LocateOutside& locate, const std::string& path);
[[nodiscard]] RawAnswer read_workspace_pdf(
    vault::VaultState& vault, const LocateOutside& locate, const std::string& path);
[[nodiscard]] RawAnswer read_workspace_image(
    vault::VaultState& vault, const LocateOutside& locate, const std::string& path);
[[nodiscard]] Answer workspace_file_stamp(
    vault::VaultState& vault, const LocateOutside& locate, const std::string& path);
[[nodiscard]] framework::Json workspace_image_limit();

[[nodiscard]] Answer write_workspace_text(vault::VaultState& vault, const LocateOutside& locate,
    const std::string& path, const std::string& content, std::optional<bool> recreate);
// The raw body is the document; "x-path" (percent-encoded target) and "x-recreate" headers.
[[nodiscard]] Answer write_workspace_document(
    vault::VaultState& vault, const LocateOutside& locate, const framework::IpcRequest& request);

[[nodiscard]] Answer create_workspace_note(vault::VaultState& vault, const std::string& dir, const std::string& name);
[[nodiscard]] Answer create_workspace_drawing(
    vault::VaultState& vault, const std::string& dir, const std::string& name);
[[nodiscard]] Answer create_workspace_folder(vault::VaultState& vault, const std::string& dir, const std::string& name);
[[nodiscard]] Answer rename_workspace_entry(vault::VaultState& vault, const std::string& path, const std::string& name);
[[nodiscard]] Answer move_workspace_entry(vault::VaultState& vault, const std::string& path, const std::string& dir);
[[nodiscard]] Answer reveal_workspace_entry(vault::VaultState& vault, os::Opener& opener, const std::string& path);
[[nodiscard]] Answer reveal_wiki_entry(vault::VaultState& vault, os::Opener& opener, const std::string& path);

// runtime worker
[[nodiscard]] Answer delete_workspace_entry(vault::VaultState& vault, os::Trash& trash, const std::string& path);
[[nodiscard]] Answer search_workspace(
    vault::VaultState& vault, const std::vector<std::string>& terms, std::optional<std::uint64_t> limit);
[[nodiscard]] Answer find_workspace_files(vault::VaultState& vault, const std::string& window,
    const std::vector<std::string>& forms, std::optional<std::uint64_t> limit);

}
