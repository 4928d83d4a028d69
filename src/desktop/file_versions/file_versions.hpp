#pragma once
// The version-part store: a flat folder "file-versions/parts" in the application data folder
// of content-addressed files (64 lower-case hex names) that the interface adds, reads, checks
// and prunes. No lock; any thread (the commands run on runtime workers).

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc.hpp"

namespace app_lib::desktop::file_versions {

inline constexpr std::chrono::seconds kPruneAge {600};

// 64 characters of 0-9 and a-f.
[[nodiscard]] bool is_part_name(std::string_view name);

// <data>/file-versions/parts, created with its parents; the error's display text.
[[nodiscard]] auto store_folder(const std::filesystem::path& data_dir)
    -> std::expected<std::filesystem::path, std::string>;

// The raw body: 4-byte big-endian header length, "name:length,..." header, concatenated bytes.
// "invalid", "writeFailed" or the store folder's text.
[[nodiscard]] auto put_version_parts(const std::filesystem::path& data_dir, const framework::IpcRequest& request)
    -> std::expected<void, std::string>;
// The parts' bytes concatenated in request order: "invalid", "missingPart".
[[nodiscard]] auto read_version_parts(const std::filesystem::path& data_dir, const std::vector<std::string>& hashes)
    -> std::expected<framework::Bytes, std::string>;
// The names not stored, each once; stored ones get a fresh modification time.
[[nodiscard]] auto version_parts_missing(const std::filesystem::path& data_dir, const std::vector<std::string>& hashes)
    -> std::expected<std::vector<std::string>, std::string>;
// Removes part and ".tmp" files at least 600 s old that `keep` does not name: how many.
[[nodiscard]] auto prune_version_parts(const std::filesystem::path& data_dir, const std::vector<std::string>& keep,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now())
    -> std::expected<std::uint64_t, std::string>;

}
