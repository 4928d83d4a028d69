#pragma once
// The commands that bring files into the workspace or hand them out: dropped files,
// attachments, pasted items and the file clipboard, note media, and adding an opened outside
// file. Each handler takes its states and decoded arguments and answers JSON, raw bytes or
// an error code.
//
// Threads: `read_dropped_image`, `attach_dropped`, `check_attachments`, `stage_pasted` and
// `save_pasted_image` run on the UI thread; the rest on a runtime worker (the note-media copy
// on the blocking pool).

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/opened/opened.hpp"
#include "desktop/os/clipboard.hpp"
#include "desktop/os/files_dialog.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/import.hpp"
#include "framework/ipc.hpp"
#include "framework/runtime.hpp"

namespace app_lib::desktop::workspace::transfer {

using Reply = std::expected<framework::Json, std::string>;
using RawReply = std::expected<framework::Bytes, std::string>;

// Sends "attach-progress" to every window (registered at start-up).
struct AttachEvents {
    ProgressSink emit;
};

[[nodiscard]] Reply import_dropped(
    vault::VaultState& vault, Drops& drops, const std::string& dir, const std::vector<std::string>& paths);
[[nodiscard]] RawReply read_dropped_image(Drops& drops, const std::string& path);

[[nodiscard]] Reply attach_dropped(
    vault::VaultState& vault, Drops& drops, PendingAttachments& pending, const std::vector<std::string>& paths);
[[nodiscard]] Reply attach_clipboard(vault::VaultState& vault, PendingAttachments& pending, os::Clipboard& clipboard,
    const std::optional<std::string>& text);
[[nodiscard]] Reply pick_attachments(vault::VaultState& vault, PendingAttachments& pending, os::FilesDialog& dialog);
[[nodiscard]] Reply check_attachments(vault::VaultState& vault, PendingAttachments& pending);
[[nodiscard]] Reply attach_pending(
    vault::VaultState& vault, PendingAttachments& pending, OnConflict choice, const AttachEvents& events);

[[nodiscard]] Reply stage_pasted(PendingAttachments& pending, const framework::IpcRequest& request);
[[nodiscard]] Reply copy_workspace_file(
    vault::VaultState& vault, opened::Opened& opened, os::Clipboard& clipboard, const std::string& path);
[[nodiscard]] Reply paste_workspace_files(vault::VaultState& vault, os::Clipboard& clipboard, const std::string& dir);

[[nodiscard]] Reply drop_note_images(vault::VaultState& vault, Drops& drops, framework::Runtime& runtime,
    const std::vector<std::string>& paths, const std::optional<std::string>& note);
[[nodiscard]] Reply pick_note_files(vault::VaultState& vault, os::FilesDialog& dialog, framework::Runtime& runtime,
    const std::string& kind, const std::optional<std::string>& note);
[[nodiscard]] Reply save_pasted_image(vault::VaultState& vault, const framework::IpcRequest& request);

[[nodiscard]] Reply add_opened_to_workspace(vault::VaultState& vault, opened::Opened& opened, const std::string& key);

}
