#pragma once
// The atomic writer: replaces a file's whole content so that a reader sees the
// old content or the new one, never a mixture. Synchronous; runs on the caller's thread, any
// thread; takes no lock.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/sys_error.hpp"

namespace app_lib::desktop::atomic {

enum class WriteMode { Normal = 0, Private = 1 };

// Writes `bytes` to a hidden temporary file beside the (link-resolved) target, sets its
// permissions, flushes it to stable storage and renames it over the target.
// Normal: a target with no write bit is refused ("permission denied"); the target's mode
// bits are kept. Private: always 0600. A path holding NUL or naming no file is refused with
// "invalid input parameter" before anything is created.
[[nodiscard]] auto write_with(const std::filesystem::path& path, std::string_view bytes, WriteMode mode)
    -> std::expected<void, base::IoError>;

struct BatchItem {
    std::filesystem::path path;
    std::string_view bytes;
};

// Writes every item as write_with does in Normal mode, with one flush to stable storage for the
// whole batch in place of one per file: every temporary is written, each file system holding
// them is flushed once, then every temporary is renamed over its target. A target keeps its old
// content until its new one is on stable storage. One result per item, in order.
[[nodiscard]] auto write_many(std::span<const BatchItem> items) -> std::vector<std::expected<void, base::IoError>>;

// The file a write of `path` replaces: the path itself, or for a symbolic link the file it
// resolves to (a dangling link: its content, a relative one joined to the link's folder), so
// that a link is written through and stays a link.
[[nodiscard]] std::filesystem::path write_target(const std::filesystem::path& path);

// The process id in a temporary file's name ("." + name + "." + pid + "-" + counter +
// ".varzo-tmp"); none for any other name.
[[nodiscard]] std::optional<long> leftover_pid(std::string_view name);

// Removes the temporaries that writes cut short (a kill, a crash) left under `root`: regular
// files of the exact name pattern, last changed before `before`, whose process no longer
// runs. Descends at most `max_depth` folders below the root and reads at most `folder_budget`
// folders; never follows a link. Answers how many were removed. Blocks: run it off the UI
// thread.
std::size_t remove_leftovers(const std::filesystem::path& root, std::size_t max_depth,
    std::chrono::system_clock::time_point before, std::size_t folder_budget = 20'000);

}
