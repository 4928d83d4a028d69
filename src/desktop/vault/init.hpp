#pragma once
// `vault::init`: the first step of the setup hook. Runs on the UI thread before
// any command can reach the vault. Takes plain values and answers plain values, so start-up
// registers the state and widens the file-access scope itself.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/vault/config.hpp"

namespace app_lib::desktop::vault {

struct InitPlaces {
    // The application data folder, or the framework's failure text.
    std::expected<std::filesystem::path, std::string> data;
    std::optional<std::filesystem::path> documents;
    std::optional<std::filesystem::path> home;
};

struct InitOutcome {
    std::filesystem::path config_path; // for `VaultState`
    VaultConfig config; // for `VaultState`
    // To be added, with everything below them, to the file-access scope, in this
    // order: the wiki root, the sources root (both created), the archive folder (not created).
    std::vector<std::filesystem::path> scope;
};

// The vault's start-up, except what the caller does: widening the file-access scope and
// registering `VaultState(outcome.config_path, outcome.config)`. Answers the failure's text.
[[nodiscard]] auto init(const InitPlaces& places) -> std::expected<InitOutcome, std::string>;

// Removes what writes cut short by a kill left behind (`atomic::remove_leftovers`), in the
// wiki root and its volume folders, where page files lie, and anywhere in the open workspace.
// Blocks: runs on the blocking pool after start-up.
void sweep_leftovers(const VaultConfig& config, std::chrono::system_clock::time_point before);

// For tests: settles a pending move in `config` alone (moves the folders, logs).
void finish_pending_move(VaultConfig& config);

}
