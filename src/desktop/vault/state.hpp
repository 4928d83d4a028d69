#pragma once
// `VaultState`: the path of "desktop.json", the current `VaultConfig` and the
// three picks of the folder dialogs, behind one mutex. One instance for the program's life.
// Functions taking `VaultData&` expect the caller to hold the lock (`VaultState::lock`).

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/vault/config.hpp"

namespace app_lib::desktop::vault {

struct VaultData {
    std::filesystem::path config_path;
    VaultConfig config;
    std::optional<VaultRoots> picked_roots;
    std::optional<std::filesystem::path> picked_location;
    std::optional<std::filesystem::path> picked_folder;

    // Writes `config` to `config_path`; the display text of the I/O error on failure
    // (memory is not rolled back).
    [[nodiscard]] auto save() const -> std::expected<void, std::string>;
    // The `VaultStatus` of the current settings; reads nothing from disk.
    [[nodiscard]] nlohmann::ordered_json status() const;
};

class VaultState {
public:
    VaultState(std::filesystem::path config_path, VaultConfig config);
    VaultState(const VaultState&) = delete;
    VaultState& operator=(const VaultState&) = delete;

    class Lock {
    public:
        explicit Lock(VaultState& state)
            : m_lock(state.m_mutex)
            , m_data(state.m_data)
        { }
        VaultData* operator->() { return &m_data; }
        VaultData& operator*() { return m_data; }

    private:
        std::unique_lock<std::mutex> m_lock;
        VaultData& m_data;
    };
    // Any thread. Never take another lock while holding it.
    [[nodiscard]] Lock lock() { return Lock(*this); }

private:
    std::mutex m_mutex;
    VaultData m_data;
};

// The last component of the path as text; the whole path when it has none (a root).
[[nodiscard]] std::string folder_name(const std::filesystem::path& path);

// The vault folder: the wiki root's parent (the wiki root itself when it has none).
[[nodiscard]] std::filesystem::path vault_folder(const std::filesystem::path& wiki_root);
// The archive folder "Varzo Archive" beside the wiki root.
[[nodiscard]] std::filesystem::path archive_folder(const std::filesystem::path& wiki_root);

// The open workspace (first) and every recent entry, resolved, without `same_path` repeats.
[[nodiscard]] std::vector<std::string> known_workspaces(const VaultData& vault);

// Makes the folder the open workspace and answers its `VaultStatus`, or an error text.
[[nodiscard]] auto open_dir(VaultData& vault, const std::filesystem::path& folder)
    -> std::expected<nlohmann::ordered_json, std::string>;

// The trimmed name, or "empty", "tooLong", "invalid".
[[nodiscard]] auto check_workspace_name(std::string_view name) -> std::expected<std::string, std::string>;

// The most recent entries kept when the program adds one.
inline constexpr std::size_t kRecentLimit = 12;

}
