#pragma once
// Pasted items and the file clipboard: staging pasted bytes as pending attachments, and
// putting workspace files on the pasteboard or importing the files found there.
// Threads as said per function.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/os/clipboard.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/import.hpp"
#include "desktop/workspace/paths.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

// "%" + two hex digits becomes that byte; everything else stays; read as lossy UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);
// A header's value when it is visible ASCII (32 to 126) or tabs; none otherwise or when absent.
[[nodiscard]] std::optional<std::string> header_value(const framework::IpcRequest& request, std::string_view name);

// The per-run staging folder: "varzo-paste-<pid>" in $XDG_RUNTIME_DIR, else in the app data
// folder (never the shared /tmp). Not created here.
[[nodiscard]] std::filesystem::path paste_staging();
// Removes the staging folder with everything in it; links inside are removed, never followed.
void remove_staging();

// UI thread. The raw body staged as staging/<x-index>/<name>, appended to the pending set
// (index 0 starts a new paste). "invalid", "notFound".
[[nodiscard]] auto stage_pasted(PendingAttachments& pending, const framework::IpcRequest& request)
    -> std::expected<void, std::string>;

// Runtime worker. The pasteboard's files imported into `dir`: "nothingCopied", "noWorkspace",
// the import codes.
[[nodiscard]] auto paste_workspace_files(vault::VaultState& vault, os::Clipboard& clipboard, std::string_view dir)
    -> std::expected<ImportReport, std::string>;

// Runtime worker. The target on the pasteboard as a file, with its text when it reads as one.
[[nodiscard]] auto copy_workspace_file(vault::VaultState& vault, const LocateOutside& locate, os::Clipboard& clipboard,
    std::string_view target) -> std::expected<void, std::string>;

}
