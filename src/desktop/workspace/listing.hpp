#pragma once
// Workspace listings: one folder's entries, flat file lists and the note lists. All bounded.
// Runtime workers (asynchronous commands); no lock is held during file work.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/workspace/errors.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

struct Entry {
    std::string name;
    std::string path;
    bool is_dir {false};
    std::uint64_t modified {0};
};
[[nodiscard]] framework::Json to_json(const Entry& entry);

struct Listing {
    std::vector<Entry> entries;
    std::uint64_t more {0};
};

struct FileList {
    std::vector<Entry> files;
    bool truncated {false};
};
[[nodiscard]] framework::Json to_json(const FileList& list);

inline constexpr std::size_t kTreeFolderCap = 5'000;
inline constexpr std::uint64_t kFileListDefault = 5'000;
inline constexpr std::uint64_t kFileListMax = 50'000;
inline constexpr std::size_t kFileWalkFolders = 20'000;
inline constexpr std::size_t kNoteWalkFolders = 100'000;
inline constexpr std::size_t kNoteListLimit = 50'000;
inline constexpr std::size_t kNoteSearchLimit = 5'000;

// The visible entries of `dir`, sorted (folders first, newer first when `by_time`, then the
// lower-cased name), the first `cap` kept and the rest counted in `more`.
[[nodiscard]] auto list_folder(const std::filesystem::path& root, std::string_view dir, bool by_time, std::size_t cap)
    -> std::expected<Listing, Code>;

// Files of the workspace, or of `dir` and below, breadth first, unsorted.
[[nodiscard]] auto list_files(const std::filesystem::path& root, std::optional<std::uint64_t> limit,
    std::optional<std::string_view> dir) -> std::expected<FileList, Code>;

// Workspace paths of the notes (and every file when `files`); with `name` (lower-cased by
// the caller) only those whose stem lower-cased equals it.
[[nodiscard]] auto walk_notes(const std::filesystem::path& root, std::size_t limit,
    std::optional<std::string_view> name, bool files) -> std::expected<std::vector<std::string>, Code>;

}
