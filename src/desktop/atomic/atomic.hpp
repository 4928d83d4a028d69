#pragma once
// The atomic writer: replaces a file's whole content so that a reader sees the
// old content or the new one, never a mixture. Synchronous; runs on the caller's thread, any
// thread; takes no lock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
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
// Batches that run at the same time on other threads share their flushes (FlushGroup).
[[nodiscard]] auto write_many(std::span<const BatchItem> items) -> std::vector<std::expected<void, base::IoError>>;

// Flushes shared by the callers that wait at the same time: `run` returns once a flush that began
// after the call has ended, with that flush's result (0 or an errno value). When none is running
// the caller runs its own `flush`; callers that arrive while one runs wait for the next, which one
// of them runs for all. A caller about to write what a flush must carry announces it
// (`begin_staging`); a flush does not begin while a caller that announced itself before the
// flush was asked for is still writing, so that callers writing side by side share one flush.
// Threads: any.
class FlushGroup {
public:
    // What a caller's own writes need: a flush that begins after them, and the writers announced
    // before them to finish first.
    struct Turn {
        std::uint64_t needed;
        std::uint64_t horizon;
    };
    [[nodiscard]] std::uint64_t begin_staging();
    // The caller's writes are done: its turn for `run`.
    [[nodiscard]] Turn end_staging(std::uint64_t ticket);
    int run(const std::function<int()>& flush);
    int run(const std::function<int()>& flush, Turn turn);
    // callers waiting for a flush to begin or end (for tests)
    [[nodiscard]] std::size_t waiting();

private:
    [[nodiscard]] Turn turn_now() const;
    std::mutex m_lock;
    std::condition_variable m_done;
    std::uint64_t m_started {0};
    std::uint64_t m_finished {0};
    bool m_running {false};
    int m_result {0};
    std::size_t m_waiting {0};
    std::uint64_t m_next_ticket {0};
    std::set<std::uint64_t> m_staging;
};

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
