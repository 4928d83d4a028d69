#pragma once
// Full-text search of the open workspace: one walker feeds file paths through a bounded
// channel to 2..8 worker threads that read, fold and score the files; the search stops at a
// deadline (4 s) and says so through `partial`. Runs on the calling runtime worker; every
// thread it starts is joined before it returns. Nothing is shared between two searches.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

struct FileHit {
    std::string path;
    std::string title;
    std::uint64_t modified {0};
    std::uint64_t size {0};
    std::uint32_t score {0};
    std::vector<std::string> matched;
    std::string snippet;
};

struct Searched {
    std::vector<FileHit> hits;
    bool partial {false};
    std::uint64_t searched {0};
};
[[nodiscard]] framework::Json to_json(const Searched& searched);

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr std::chrono::seconds kSearchTime {4};
inline constexpr std::size_t kMaxTerms = 12;
inline constexpr std::size_t kTermChars = 64;
inline constexpr std::size_t kChannelCapacity = 1'024;
inline constexpr std::uint64_t kLargestText = 1'048'576;

// Every character replaced by the first character of its full lower-case mapping. Answers
// none when the bytes are not valid UTF-8.
[[nodiscard]] std::optional<std::string> fold_chars(std::string_view utf8);

// The first 12 non-blank terms, trimmed, folded, cut to 64 characters, repeats dropped.
[[nodiscard]] std::vector<std::string> prepare_terms(const std::vector<std::string>& terms);

// One file: its hit, or none. `root` is canonical; `rel` is its workspace path.
[[nodiscard]] std::optional<FileHit> search_file(const std::filesystem::path& root,
    const std::vector<std::string>& terms, std::string_view rel, const std::filesystem::path& abs);

// The walk and the workers; hits unsorted. `terms` prepared.
[[nodiscard]] Searched search_dir_until(
    const std::filesystem::path& root, const std::vector<std::string>& terms, Deadline deadline);

// The whole command after `workspace_root`: prepare, search until `deadline`, rank, cut to
// the limit (default 10, 1..30).
[[nodiscard]] Searched search_workspace(const std::filesystem::path& root, const std::vector<std::string>& terms,
    std::optional<std::uint64_t> limit, Deadline deadline);

// The number of worker threads: available parallelism clamped to 2..8, 4 when unknown.
[[nodiscard]] unsigned search_workers();

}
