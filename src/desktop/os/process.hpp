#pragma once
// Child processes on Linux:
// posix_spawn into a new session (so the child leads a process group whose id is its pid),
// every descriptor of ours close-on-exec and all others closed in the child, SIGPIPE reset to
// its default in the child, argv passed directly (never through a shell), a reaped child is
// never signalled again.

#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_lib::desktop::os {

// The display text of an OS error, in the C locale: "No such file or directory (os error 2)".
[[nodiscard]] inline std::string os_error_text(int err)
{
    return base::IoError::os(err).display();
}

// Writes all bytes, retrying on EINTR and short writes. False on any error.
bool write_all(int fd, std::string_view bytes);

// A line reader over a descriptor with a buffer of its own (8 KiB by default). Lines end at
// "\n"; the "\n" and a "\r" right before it are removed. A final piece without "\n" counts as
// a line. Bytes after a line stay buffered for the next call.
class LineReader {
public:
    enum class Status { Line, End, Error };
    explicit LineReader(int fd, std::size_t buffer = 8192)
        : m_fd(fd)
        , m_buffer_size(buffer)
    { }
    // Reads one line into `line`. With `limit`, stops reading once the line (without its end)
    // has more than `limit` bytes and answers it as it is then (longer than limit).
    Status next(std::string& line, std::optional<std::size_t> limit = std::nullopt);
    // Whether the last line answered ended with "\n" (false for a final piece or a cut line).
    [[nodiscard]] bool terminated() const { return m_terminated; }
    // The bytes read from the descriptor and not yet answered.
    [[nodiscard]] std::string_view buffered() const { return std::string_view(m_buf).substr(m_pos); }

private:
    bool m_terminated {false};
    int m_fd;
    std::size_t m_buffer_size;
    std::string m_buf;
    std::size_t m_pos {0};
    bool m_eof {false};
};

enum class Stdio { Inherit, Null, Pipe };

// A prepared command. Environment: the process environment, with `env` entries set on top
// (std::nullopt removes the variable).
struct Command {
    std::string program; // a path, or a name looked up on the program's PATH
    std::vector<std::string> args; // without argv[0]
    std::optional<std::string> cwd;
    std::map<std::string, std::optional<std::string>> env;
    Stdio in {Stdio::Inherit};
    Stdio out {Stdio::Inherit};
    Stdio err {Stdio::Inherit};
};

// The largest single argument (or environment entry) Linux passes, with its NUL (MAX_ARG_STRLEN).
inline constexpr std::size_t max_arg_bytes = 131072;

struct ExitStatus {
    bool exited {false}; // ended normally
    int code {0}; // the exit status when exited, else the signal number
    [[nodiscard]] bool success() const { return exited && code == 0; }
};

// One child process. Thread-safe: wait() may block on one thread while kill_tree()/kill()
// are called on others. The wait does not reap while it blocks (waitid with WNOWAIT), and
// reaping and signalling happen under one internal lock, so a reaped child is never signalled
// and its process group id cannot be a reused one while we signal it.
class Child {
public:
    explicit Child(int pid)
        : m_pid(pid)
    { }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    [[nodiscard]] int pid() const { return m_pid; }
    // Blocks until the child ends; reaps it. Repeated calls answer the stored status.
    std::optional<ExitStatus> wait();
    // Waits at most `limit`; std::nullopt when the child still runs.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
    // SIGKILL to the child itself (nothing once reaped).
    void kill();
    // SIGKILL to the child's whole process group, then to the child (nothing once reaped).
    void kill_tree();
    [[nodiscard]] bool reaped() const;

private:
    std::optional<ExitStatus> reap_locked(bool block);
    int m_pid;
    mutable std::mutex m_mutex;
    bool m_reaped {false};
    std::optional<ExitStatus> m_status;
};

struct Spawned {
    std::shared_ptr<Child> child;
    base::UniqueFd in; // our writing end of the child's standard input, when piped
    base::UniqueFd out; // our reading end of its standard output, when piped
    base::UniqueFd err; // our reading end of its standard error, when piped
};

// Starts the command in a new session. Errors: the system error's display text, or
// "argument too long: ..." for an argument over 128 KiB (refused before spawning, never cut),
// or "argument contains a NUL byte".
std::expected<Spawned, std::string> spawn(const Command& command);

// SIGKILL to the process group `pgid` by running "/bin/kill -KILL -- -PGID" with its output
// and errors to the null device, waiting for it; falls back to killpg when /bin/kill cannot
// run. Every failure is ignored. Callers that own a Child use Child::kill_tree instead.
void kill_tree_of(int pgid);

// Ignores SIGPIPE in this process (the app and the bridge); children get it reset.
void ignore_sigpipe();

// Runs the command to its end with standard input and error on the null device and standard
// output captured: (success, output decoded as UTF-8 with invalid sequences replaced).
// No result when it cannot start or runs past `limit`; at the limit its process group is
// killed and the child reaped.
std::optional<std::pair<bool, std::string>> run_status(
    Command command, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The path of the running executable (/proc/self/exe).
std::expected<std::string, std::string> current_exe();

}
