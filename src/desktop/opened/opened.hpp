#pragma once
// Files handed in from outside any workspace (the command-line path): the queue of files not
// yet taken by the interface and the map of "ext:" keys to their paths. Any thread; the queue
// and the map each have their own lock, never held together, and no file-system call runs
// under the map's lock in `locate`.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/vault/vault.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::opened {

// The folder holding a registered outside file and its name, for its absolute path
// (`Opened::locator`); the workspace's readers and writers take it for "ext:" targets.
using LocateOutside =
    std::function<std::optional<std::pair<std::filesystem::path, std::string>>(const std::filesystem::path& absolute)>;

// The path as text (lossy UTF-8), extended-length prefixes dropped, "\" turned into "/".
[[nodiscard]] std::string plain(const std::filesystem::path& path);
// The "/"-joined path of `path` below the canonical `root`; none outside it or for the root itself.
[[nodiscard]] std::optional<std::string> inside(const std::filesystem::path& root, const std::filesystem::path& path);

class Opened {
public:
    // Start-up thread, before registration: queues the canonical path of a regular file.
    bool hand_over(const std::filesystem::path& path);

    // Drains the queue; registers each path's key; `OpenRequest` records in queue order, each
    // with the first of `known` (workspace roots) that contains it.
    [[nodiscard]] framework::Json take(const std::vector<std::string>& known);

    // (folder, file name) of a registered key; none when unknown or without UTF-8 name/folder.
    [[nodiscard]] std::optional<std::pair<std::filesystem::path, std::string>> locate(std::string_view key) const;
    [[nodiscard]] std::optional<std::filesystem::path> path_of(std::string_view key) const;

    // `locate` in the form the workspace placement asks for (given the path after "ext:").
    [[nodiscard]] LocateOutside locator() const;

private:
    mutable std::mutex m_queue_mutex;
    std::vector<std::filesystem::path> m_queue;
    mutable std::mutex m_keys_mutex;
    std::unordered_map<std::string, std::filesystem::path> m_keys;
};

// Runtime worker. Never fails.
[[nodiscard]] framework::Json take_opened_files(vault::VaultState& vault, Opened& opened);
// UI thread. {status, rel} after opening the file's folder as the workspace; "notOpened" or
// the texts of `open_dir`.
[[nodiscard]] auto open_opened_folder(vault::VaultState& vault, Opened& opened, std::string_view key)
    -> std::expected<framework::Json, std::string>;

}
