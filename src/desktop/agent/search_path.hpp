#pragma once
// The agent search path: the login shell's PATH (os/login_shell.hpp), asked once per process
// on the thread "agent-path", merged with the program's own PATH, the well-known tool folders
// and the bin folders of installed Node versions.
//
// Threads: start() may be called from any thread (the first call starts the search);
// agent_path() and settled() block their caller for at most 20 s (or 3 s) after the search
// started, so they must not run on the UI thread. Everything else is pure or file-system only.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/os/login_shell.hpp"
#include "desktop/os/process.hpp"

namespace app_lib::desktop::agent::search_path {

namespace fs = std::filesystem;
using os::login_shell::EnvLookup;
using os::login_shell::ShellAnswer;
using os::login_shell::ShellPath;

inline constexpr auto kLongWait = std::chrono::seconds(20);
inline constexpr auto kShortWait = std::chrono::seconds(3);

// ---- folders ------------------------------------------------------------------------------

[[nodiscard]] std::vector<fs::path> fallback_dirs(const fs::path& home, const EnvLookup& env);
[[nodiscard]] std::vector<fs::path> fallback_dirs(const fs::path& home);
[[nodiscard]] std::optional<fs::path> nvm_bin(const fs::path& nvm_dir);
[[nodiscard]] std::optional<fs::path> npmrc_bin(const fs::path& home);
[[nodiscard]] std::vector<fs::path> version_bins(const fs::path& dir, const fs::path& sub);
[[nodiscard]] std::vector<fs::path> installed_node_bins(const fs::path& home, const EnvLookup& env);
[[nodiscard]] std::vector<fs::path> node_version_bins(const fs::path& home);

// Version order: element-wise, a proper prefix is older. Stable sort, newest first.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> parse_u32_parts(std::string_view text);

// ---- the merge ----------------------------------------------------------------------------

struct Merged {
    std::string path; // entries joined with ":"
    std::vector<std::string> added; // fallback folders that were added
};
// The shell's entries, then the process's, then each fallback folder that exists; every folder
// once (trailing "/" ignored), empty entries dropped.
[[nodiscard]] Merged merge_path(
    const std::optional<std::string>& shell_path, std::string_view process_path, const std::vector<fs::path>& fallback);

// The search path with the program's own folder first when that folder holds a "node" and is
// not already listed (or is listed only as an installed Node version's folder).
[[nodiscard]] std::string with_own_node(
    const fs::path& program, const std::string& search_path, const std::vector<fs::path>& node_bins);

// ---- the search and its waiters -------------------------------------------------------------

// The search: when it started, the shell's answer once it came, whether agent_path went on
// without it, and the last log line. One instance serves the process (global()); tests make
// their own with a fake shell.
class Search {
public:
    using Asker = std::function<ShellAnswer()>;
    explicit Search(Asker asker, std::chrono::milliseconds long_limit = kLongWait,
        std::chrono::milliseconds short_limit = kShortWait);
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The first call starts the thread "agent-path" and records the instant; later calls do
    // nothing; concurrent first callers wait until it is done.
    void start();
    // The agent search path; waits for the answer until the limit after the start.
    [[nodiscard]] std::string agent_path(bool wait_long);
    // True when the answer arrived (with a path) during this wait after an early search.
    [[nodiscard]] bool settled();
    // The instant the search started (starting it when needed).
    [[nodiscard]] std::chrono::steady_clock::time_point started_at();
    // The last log line produced.
    [[nodiscard]] std::string last_log();
    // Stores the answer once and wakes every waiter (the search's last step).
    void store(ShellAnswer answer);

private:
    // Waits until `limit` after the start; `present_at_call`: whether the answer was there already.
    std::optional<ShellAnswer> wait(std::chrono::milliseconds limit, bool* present_at_call = nullptr);

    Asker m_asker;
    std::chrono::milliseconds m_long, m_short;
    std::once_flag m_once;
    std::chrono::steady_clock::time_point m_started;
    std::mutex m_answer_mutex; // guards m_answer and m_searched_early
    std::condition_variable m_answered;
    std::optional<ShellAnswer> m_answer;
    bool m_searched_early {false}; // agent_path went on without the answer
    std::mutex m_logged_mutex;
    std::string m_logged;
};

[[nodiscard]] Search& global();

// The process-wide functions, on global().
void start();
[[nodiscard]] std::string agent_path(bool wait_long);
[[nodiscard]] bool settled();
// The instant the process-wide search started (starting it when needed).
[[nodiscard]] std::chrono::steady_clock::time_point started_at();

// A command for the program whose PATH is the agent search path, the program's own node
// folder first where it has one.
[[nodiscard]] os::Command agent_command(const fs::path& program, bool wait_long);
[[nodiscard]] os::Command agent_command(Search& search, const fs::path& program, bool wait_long);

}
