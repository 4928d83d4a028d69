#pragma once
// The agent search path: the login shell's PATH, asked once per process on the
// thread "agent-path", merged with the program's own PATH, the well-known tool folders and the
// bin folders of installed Node versions.
//
// Threads: start() may be called from any thread (the first call starts the search);
// agent_path() and settled() block their caller for at most 20 s (or 3 s) after STARTED, so
// they must not run on the UI thread. Everything else is pure or file-system only.

#include "desktop/os/process.hpp"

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

namespace app_lib::desktop::os::unix_path {

namespace fs = std::filesystem;

enum class ShellPath : std::uint8_t { Read = 0, Pending = 1, TimedOut = 2, NoPath = 3, Failed = 4 };
[[nodiscard]] std::string_view name(ShellPath status);

struct ShellAnswer {
    std::optional<std::string> path; // present exactly when status is Read; trimmed, never empty
    ShellPath status {ShellPath::Failed};
    friend bool operator==(const ShellAnswer&, const ShellAnswer&) = default;
};

// Reads an environment variable: present when set, even when empty.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
[[nodiscard]] EnvLookup process_env();

inline constexpr std::string_view marker = "__VARZO_PATH__";
inline constexpr auto long_wait = std::chrono::seconds(20);
inline constexpr auto short_wait = std::chrono::seconds(3);
inline constexpr auto shell_limit = std::chrono::seconds(15);

// ---- B: asking the login shell -------------------------------------------------------------

// The shell program from SHELL (B.1); unset, empty or a missing file fall back to
// default_login_shell().
[[nodiscard]] std::string shell_program(const EnvLookup& env);
// "/bin/zsh" when it exists, else the account's shell (passwd), else "/bin/sh". Platform file.
[[nodiscard]] std::string default_login_shell();
// The "-ilc" script for that shell program (B.2).
[[nodiscard]] std::string shell_script(std::string_view program);
// Runs `program -ilc script` and reads the marker line, at most `limit`; the shell's whole
// process group is killed afterwards in every case.
[[nodiscard]] ShellAnswer login_shell_path(const std::string& program, std::chrono::milliseconds limit = shell_limit);
// The same with the shell of the process environment.
[[nodiscard]] ShellAnswer login_shell_path();

// ---- E to H: folders ------------------------------------------------------------------------

[[nodiscard]] std::vector<fs::path> fallback_dirs(const fs::path& home, const EnvLookup& env);
[[nodiscard]] std::vector<fs::path> fallback_dirs(const fs::path& home);
[[nodiscard]] std::optional<fs::path> nvm_bin(const fs::path& nvm_dir);
[[nodiscard]] std::optional<fs::path> npmrc_bin(const fs::path& home);
[[nodiscard]] std::vector<fs::path> version_bins(const fs::path& dir, const fs::path& sub);
[[nodiscard]] std::vector<fs::path> installed_node_bins(const fs::path& home, const EnvLookup& env);
[[nodiscard]] std::vector<fs::path> node_version_bins(const fs::path& home);
// pnpm's home when PNPM_HOME is not set. Platform file (Linux: the XDG data folder's "pnpm").
[[nodiscard]] fs::path pnpm_default(const fs::path& home, const fs::path& data_dir);

// Version order: element-wise, a proper prefix is older. Stable sort, newest first.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> parse_u32_parts(std::string_view text);

// ---- D: the merge ---------------------------------------------------------------------------

struct Merged {
    std::string path; // entries joined with ":"
    std::vector<std::string> added; // fallback folders that were added
};
// D.4 to D.7 on given inputs.
[[nodiscard]] Merged merge_path(
    const std::optional<std::string>& shell_path, std::string_view process_path, const std::vector<fs::path>& fallback);

// J: with_own_node.
[[nodiscard]] std::string with_own_node(
    const fs::path& program, const std::string& search_path, const std::vector<fs::path>& node_bins);

// ---- the search and its waiters -------------------------------------------------------------

// The process-wide state of the module (STARTED, ANSWER, ANSWERED, SEARCHED_EARLY, LOGGED).
// One instance serves the process (global()); tests make their own with a fake shell.
class Search {
public:
    using Asker = std::function<ShellAnswer()>;
    explicit Search(Asker asker, std::chrono::milliseconds long_limit = long_wait,
        std::chrono::milliseconds short_limit = short_wait);
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // A: the first call starts the thread "agent-path" and records STARTED; later calls do
    // nothing; concurrent first callers wait until it is done.
    void start();
    // D: the agent search path; waits for the answer until the limit after STARTED.
    [[nodiscard]] std::string agent_path(bool wait_long);
    // I: true when the answer arrived (with a path) during this wait after an early search.
    [[nodiscard]] bool settled();
    // The instant STARTED (after start()).
    [[nodiscard]] std::chrono::steady_clock::time_point started_at();
    // The last log line produced (LOGGED).
    [[nodiscard]] std::string last_log();
    // Stores the answer once and wakes every waiter (the search's last step).
    void store(ShellAnswer answer);

private:
    // C: waits until limit after STARTED; answers (answer, was present at the call).
    std::optional<ShellAnswer> wait(std::chrono::milliseconds limit, bool* present_at_call = nullptr);

    Asker m_asker;
    std::chrono::milliseconds m_long, m_short;
    std::once_flag m_once;
    std::chrono::steady_clock::time_point m_started; // STARTED
    std::mutex m_answer_mutex; // guards m_answer and m_searched_early
    std::condition_variable m_answered; // ANSWERED
    std::optional<ShellAnswer> m_answer; // ANSWER
    bool m_searched_early {false}; // SEARCHED_EARLY
    std::mutex m_logged_mutex;
    std::string m_logged; // LOGGED
};

[[nodiscard]] Search& global();

// The process-wide functions, on global().
void start();
[[nodiscard]] std::string agent_path(bool wait_long);
[[nodiscard]] bool settled();
// STARTED of the process-wide search (starts it when needed).
[[nodiscard]] std::chrono::steady_clock::time_point STARTED();

// J: a command for the program whose PATH is the agent search path, the program's own node
// folder first where it has one.
[[nodiscard]] Command agent_command(const fs::path& program, bool wait_long);
[[nodiscard]] Command agent_command(Search& search, const fs::path& program, bool wait_long);

}
