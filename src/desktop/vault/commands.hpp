#pragma once
// The vault and workspace registry commands and the wiki page commands (handlers declared in
// pages.hpp): their rows, and the handlers. Each handler takes its decoded arguments and states
// and answers JSON or the error text.
//
// Threads: "sync" handlers run on the UI thread and hold the `VaultState` lock for their whole
// run; the three pickers run on a runtime worker and hold the lock only to read the start
// folder and to store the pick, never while the dialog is open.

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/os/dialogs.hpp"
#include "desktop/os/opener.hpp"
#include "desktop/vault/pages.hpp"
#include "desktop/vault/state.hpp"
#include "framework/command.hpp"

namespace app_lib::desktop::vault {

// The rows of the vault, workspace registry and wiki page commands.
[[nodiscard]] std::vector<framework::Command> commands();

// Ordered: answers keep their keys in the order they are set, which the interface relies on.
using Answer = std::expected<nlohmann::ordered_json, std::string>;

struct PathArgs {
    std::string path; // "path"
};
struct CreateWorkspaceArgs {
    std::string name; // "name"
    bool in_picked {false}; // "inPicked"
};
struct NameArgs {
    std::string name; // "name"
};
struct WhichArgs {
    std::string which; // "which"
};

// sync
[[nodiscard]] Answer vault_status(VaultState& vault);
[[nodiscard]] Answer list_recent_workspaces(VaultState& vault);
[[nodiscard]] Answer open_workspace(const PathArgs& args, VaultState& vault);
[[nodiscard]] Answer close_workspace(VaultState& vault);
[[nodiscard]] Answer forget_workspace(const PathArgs& args, VaultState& vault);
[[nodiscard]] Answer create_workspace(const CreateWorkspaceArgs& args, VaultState& vault);
[[nodiscard]] Answer open_picked_workspace(VaultState& vault);
// On success `restart` is called after the lock is released, then null is answered.
[[nodiscard]] Answer relocate_vault(VaultState& vault, const std::function<void()>& restart);
[[nodiscard]] Answer reveal_kept_copy(const NameArgs& args, VaultState& vault, os::Opener& opener);
[[nodiscard]] Answer open_vault_folder(const WhichArgs& args, VaultState& vault, os::Opener& opener);

// async (runtime worker)
[[nodiscard]] Answer pick_workspace_folder(VaultState& vault, os::FolderDialog& dialog);
[[nodiscard]] Answer pick_workspace_location(VaultState& vault, os::FolderDialog& dialog);
[[nodiscard]] Answer pick_vault_folder(VaultState& vault, os::FolderDialog& dialog);

}
