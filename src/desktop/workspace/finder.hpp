#pragma once
// The file finder: a breadth-first walk of the whole workspace for file names or paths that
// contain one of a few lower-cased forms, under a 4 s limit; a newer call from the same window
// stops an older one at its next folder. Runs on a runtime worker; the map of each window's
// latest call is process-wide and locked around one update or one comparison.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/workspace/listing.hpp"

namespace app_lib::desktop::workspace {

inline constexpr std::size_t kFinderForms = 4;
inline constexpr std::size_t kFinderFormChars = 200;
inline constexpr std::uint64_t kFinderDefaultLimit = 200;
inline constexpr std::uint64_t kFinderMaxLimit = 500;
inline constexpr std::chrono::seconds kFinderTime {4};

// Takes the next call number and records it as the window's latest; earlier calls of that
// window stop at their next folder.
[[nodiscard]] std::uint64_t begin_find(const std::string& window);

// At most 4 forms, each cut to 200 characters, empty ones dropped.
[[nodiscard]] std::vector<std::string> prepare_forms(const std::vector<std::string>& forms);

// The walk for call `call` of `window`: name hits (stopping at the limit) then path hits.
[[nodiscard]] FileList find_files(const std::filesystem::path& root, const std::vector<std::string>& forms,
    std::uint64_t limit, std::chrono::steady_clock::time_point deadline, const std::string& window, std::uint64_t call);

// The whole command after `workspace_root`.
[[nodiscard]] FileList find_workspace_files(const std::filesystem::path& root, const std::string& window,
    const std::vector<std::string>& forms, std::optional<std::uint64_t> limit);

}
