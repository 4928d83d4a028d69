#pragma once
// Attachments: the pending attachment set, the check that fills it, and the copy of the set
// into the workspace's "Attachments" folder with the user's conflict choice and throttled
// progress. Any thread; `PendingAttachments` is safe from any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/workspace/import.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

inline constexpr std::uint64_t kAttachLimit = 1'073'741'824;
inline constexpr std::chrono::milliseconds kProgressEvery {100};

class PendingAttachments {
public:
    void replace(std::vector<std::filesystem::path> paths);
    [[nodiscard]] std::vector<std::filesystem::path> take();
    [[nodiscard]] std::size_t size() const;

    // Held by `stage_pasted` for its whole run.
    class Lock {
    public:
        explicit Lock(PendingAttachments& p)
            : m_lock(p.m_mutex)
            , m_paths(p.m_paths)
        { }
        std::vector<std::filesystem::path>& paths() { return m_paths; }

    private:
        std::unique_lock<std::mutex> m_lock;
        std::vector<std::filesystem::path>& m_paths;
    };
    [[nodiscard]] Lock lock() { return Lock(*this); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_paths;
};

struct AttachCheck {
    std::uint64_t count {0};
    std::vector<std::string> conflicts;
    std::vector<std::string> folders;
    std::vector<std::string> too_large;
};
[[nodiscard]] framework::Json to_json(const AttachCheck& check);

enum class OnConflict { Replace, KeepBoth, UseExisting, Cancel };
// "replace", "keepBoth", "useExisting", "cancel"; none for any other text.
[[nodiscard]] std::optional<OnConflict> parse_on_conflict(std::string_view text);

// The check: refuses folders and files over 1 GiB, lists the names already taken in
// "Attachments", and makes the accepted paths the pending set.
[[nodiscard]] AttachCheck take_attachable(
    const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths, PendingAttachments& pending);

// The pasteboard text only names the files (each non-empty line is a full path or a final name).
[[nodiscard]] bool names_the_files(std::string_view text, const std::vector<std::filesystem::path>& files);

// root/"Attachments", created when missing: "notFound", "exists" or a resolution code.
[[nodiscard]] auto attachments_dir(const std::filesystem::path& root)
    -> std::expected<std::filesystem::path, std::string>;

// `AttachProgress` {name, done, total}.
using ProgressSink = std::function<void(const framework::Json&)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Copies the taken set into "Attachments". `remove_staging` runs at the end (also for
// "cancel" and failures of the folder), not when the root is missing.
[[nodiscard]] auto attach_pending(const std::expected<std::filesystem::path, std::string>& root,
    std::vector<std::filesystem::path> taken, OnConflict choice, const ProgressSink& progress,
    const std::function<void()>& remove_staging, const Clock& clock = {}) -> std::expected<ImportReport, std::string>;

}
