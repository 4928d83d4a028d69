// Linux implementation of desktop/os/process.hpp.
#include "desktop/os/process.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace app_lib::desktop::os {

namespace {
std::string error_text(int err)
{
    return base::IoError::os(err).display();
}
}

// Returns true only when every byte went out; a write may take just part of them, so the rest is
// tried again. On failure an unknown part may already have reached the reader.
bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Returns one line without its line ending. With a limit, an unfinished line that has outgrown it
// is handed out early with m_terminated false, and the next call continues with the rest. A last
// line without a newline still comes back as Line; End follows when nothing is left.
LineReader::Status LineReader::next(std::string& line, std::optional<std::size_t> limit)
{
    line.clear();
    m_terminated = false;
    for (;;) {
        const auto nl = m_buf.find('\n', m_pos);
        if (nl != std::string::npos) {
            line.append(m_buf, m_pos, nl - m_pos);
            m_pos = nl + 1;
            m_terminated = true;
            // Looks at the assembled line and not at the buffer, because the "\r" may have arrived
            // in an earlier read than the "\n".
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return Status::Line;
        }
        // No newline remains from m_pos on, so the whole rest belongs to this line and the buffer
        // can be refilled from its start.
        line.append(m_buf, m_pos, std::string::npos);
        m_buf.clear();
        m_pos = 0;
        if (limit && line.size() > *limit)
            return Status::Line;
        if (m_eof)
            return line.empty() ? Status::End : Status::Line;
        m_buf.resize(m_buffer_size);
        ssize_t n;
        do
            n = ::read(m_fd, m_buf.data(), m_buffer_size);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            // Without this the buffer would keep its resized, unread bytes as if they were input.
            // The line still holds what arrived before the error.
            m_buf.clear();
            return Status::Error;
        }
        m_buf.resize(static_cast<std::size_t>(n));
        if (n == 0)
            m_eof = true;
    }
}

// ---------------------------------------------------------------------------

Child::~Child() = default;

// Collects the status at most once; the caller must hold m_mutex. After the reap the kernel may
// give the pid to another process, so m_reaped also tells kill and kill_tree to send nothing more.
// None means still running, or ended with an unknown status.
std::optional<ExitStatus> Child::reap_locked(bool block)
{
    if (m_reaped)
        return m_status;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return std::nullopt; // still running (WNOHANG)
    m_reaped = true;
    // A failed waitpid, for example when the child was collected elsewhere, counts as reaped with
    // an unknown status.
    if (r < 0)
        return m_status = std::nullopt;
    // An exit with code 3 gives {true, 3}; an end by SIGKILL gives {false, 9}.
    if (WIFEXITED(status))
        m_status = ExitStatus {true, WEXITSTATUS(status)};
    else
        m_status = ExitStatus {false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    return m_status;
}

std::optional<ExitStatus> Child::wait()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_reaped)
            return m_status;
    }
    // Wait without reaping, so the pid (and with it the group id) stays ours while others
    // may still signal it; reap under the lock.
    siginfo_t info {};
    int r;
    do
        r = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
    while (r < 0 && errno == EINTR);
    std::lock_guard lock(m_mutex);
    // After a successful waitid the child has already ended, so the blocking form returns at once.
    // If waitid failed, the non-blocking form keeps the lock from being held during a long wait.
    return reap_locked(r == 0);
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit)
{
    // A child's end cannot be waited for with a deadline portably; a pidfd can be polled.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::lock_guard lock(m_mutex);
        if (m_reaped)
            return m_status;
        if (auto s = reap_locked(false))
            return s;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd >= 0) {
        base::UniqueFd holder(pidfd);
        for (;;) {
            // Computed anew on each turn, so that interrupted polls do not extend the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() < 0)
                break;
            struct pollfd p {
                pidfd, POLLIN, 0
            };
            // A pidfd becomes readable when its process ends, but poll does not collect the
            // status; reap_locked does that below. The timeout is an int, hence the cap.
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
            if (r < 0 && errno == EINTR)
                continue;
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    return reap_locked(false);
}

// The lock spans the test and the signal, so no reap can release the pid between them.
void Child::kill()
{
    std::lock_guard lock(m_mutex);
    if (!m_reaped)
        ::kill(m_pid, SIGKILL);
}

// Relies on spawn giving each child its own session, which makes its pid the group id as well.
// Descendants that moved to another group are not reached. Holding the lock while kill_tree_of
// waits cannot deadlock, since that wait uses the mutex of a different Child.
void Child::kill_tree()
{
    std::lock_guard lock(m_mutex);
    if (m_reaped)
        return;
    kill_tree_of(m_pid);
    ::kill(m_pid, SIGKILL);
}

bool Child::reaped() const
{
    std::lock_guard lock(m_mutex);
    return m_reaped;
}

// ---------------------------------------------------------------------------

namespace {

struct FileActions {
    posix_spawn_file_actions_t a;
    FileActions() { posix_spawn_file_actions_init(&a); }
    ~FileActions() { posix_spawn_file_actions_destroy(&a); }
};
struct SpawnAttr {
    posix_spawnattr_t a;
    SpawnAttr() { posix_spawnattr_init(&a); }
    ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

// A close-on-exec pipe whose ends are both above the standard descriptors, so that the
// child's dup2 onto 0..2 never meets one of them (dup2 onto itself would keep close-on-exec).
bool make_pipe(base::UniqueFd& read_end, base::UniqueFd& write_end)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Owned at once, so that both ends are closed if lifting either of them fails.
    base::UniqueFd r(fds[0]), w(fds[1]);
    auto lift = [](base::UniqueFd& fd) {
        if (fd.get() > 2)
            return true;
        // Picks the lowest free descriptor from 3 up. A low number occurs when this process itself
        // runs with a closed standard stream, for example when pipe2 returns 0.
        const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            return false;
        fd.reset(moved);
        return true;
    };
    if (!lift(r) || !lift(w))
        return false;
    read_end = std::move(r);
    write_end = std::move(w);
    return true;
}

}

// Everything the child has to do before exec is queued beforehand as file actions and attributes.
// The result holds our pipe ends; the child's ends are closed here on return, or a reader would
// never see the end of the output.
std::expected<Spawned, std::string> spawn(const Command& command)
{
    std::vector<std::string> argv_text;
    argv_text.push_back(command.program);
    argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
    for (const auto& a : argv_text) {
        // Arguments are passed as C strings, so a NUL would silently cut this one short.
        if (a.find('\0') != std::string::npos)
            return std::unexpected("argument contains a NUL byte");
        if (a.size() + 1 > max_arg_bytes)
            return std::unexpected(
                fmt::format("argument too long: {} bytes (Linux passes at most {} bytes in one argument)", a.size(),
                    max_arg_bytes - 1));
    }

    // Environment: ours with the command's changes on top.
    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        // A name in command.env drops the inherited entry even when it has no value, which is how
        // a variable is removed. With A=1, B=1 and C=3 inherited, A unset and B set to 2, the
        // child gets C=3 and B=2.
        if (command.env.contains(std::string(name)))
            continue;
        env_text.emplace_back(entry);
    }
    for (const auto& [name, value] : command.env)
        if (value)
            env_text.push_back(name + "=" + *value);
    for (const auto& e : env_text)
        if (e.size() + 1 > max_arg_bytes)
            return std::unexpected(fmt::format("environment entry too long: {} bytes", e.size()));

    // Filled only when both text vectors are complete, because growth would move the strings and
    // leave these pointers dangling.
    std::vector<char*> argv, envp;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    FileActions fa;
    Spawned out;
    // Declared outside setup because the queued actions name these descriptors by number, so they
    // must stay open until posix_spawn has run.
    base::UniqueFd child_in, child_out, child_err;
    // Queues one standard stream and returns 0 or an errno value. For a pipe the direction decides
    // which end goes where: the child reads its input and writes the other two.
    auto setup = [&](Stdio mode, int target, bool child_reads, base::UniqueFd& ours, base::UniqueFd& theirs) -> int {
        switch (mode) {
        case Stdio::Inherit:
            return 0;
        case Stdio::Null:
            return posix_spawn_file_actions_addopen(&fa.a, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
        case Stdio::Pipe: {
            base::UniqueFd r, w;
            if (!make_pipe(r, w))
                return errno ? errno : EMFILE;
            if (child_reads) {
                theirs = std::move(r);
                ours = std::move(w);
            } else {
                theirs = std::move(w);
                ours = std::move(r);
            }
            // The copy made by dup2 loses close-on-exec, so the child keeps the target descriptor
            // but not the original pipe end.
            return posix_spawn_file_actions_adddup2(&fa.a, theirs.get(), target);
        }
        }
        return 0;
    };
    if (int e = setup(command.in, 0, true, out.in, child_in))
        return std::unexpected(error_text(e));
    if (int e = setup(command.out, 1, false, out.out, child_out))
        return std::unexpected(error_text(e));
    if (int e = setup(command.err, 2, false, out.err, child_err))
        return std::unexpected(error_text(e));
    // File actions run in the order they were added: the dup2 calls while the pipe ends are open,
    // then the directory, then the closing of the rest. A relative program path with a slash is
    // therefore resolved against cwd.
    if (command.cwd) {
        if (int e = posix_spawn_file_actions_addchdir_np(&fa.a, command.cwd->c_str()))
            return std::unexpected(error_text(e));
    }
    // Whatever else is open in the child (descriptors of other libraries without
    // close-on-exec) is closed.
    if (int e = posix_spawn_file_actions_addclosefrom_np(&fa.a, 3))
        return std::unexpected(error_text(e));

    SpawnAttr at;
    // An ignored signal stays ignored across exec, so the effect of ignore_sigpipe would reach the
    // child without this reset. The empty mask likewise drops signals blocked in the calling
    // thread.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&at.a, &defaults);
    posix_spawnattr_setsigmask(&at.a, &empty);
    posix_spawnattr_setflags(&at.a, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    // A name without a slash is looked up in PATH; anything else is taken as a path.
    const bool lookup = command.program.find('/') == std::string::npos;
    const int e = lookup ? posix_spawnp(&pid, command.program.c_str(), &fa.a, &at.a, argv.data(), envp.data())
                         : posix_spawn(&pid, command.program.c_str(), &fa.a, &at.a, argv.data(), envp.data());
    if (e != 0)
        return std::unexpected(error_text(e));
    out.child = std::make_shared<Child>(pid);
    return out;
}

void kill_tree_of(int pgid)
{
    // killpg takes 0 as the caller's own group, which must not be hit.
    if (pgid <= 0)
        return;
    // The "--" ends the options, so that "-1234" for group 1234 is read as a target and not as a
    // signal.
    Command kill {"/bin/kill", {"-KILL", "--", fmt::format("-{}", pgid)}};
    kill.in = kill.out = kill.err = Stdio::Null;
    auto started = spawn(kill);
    if (started) {
        if (auto status = started->child->wait(); status && status->success())
            return;
    }
    ::killpg(pgid, SIGKILL); // /bin/kill could not run (or failed): the system call does the same
}

// Applies to the whole process: writing to a pipe without a reader then fails with EPIPE, which
// write_all reports as false, instead of ending the program.
void ignore_sigpipe()
{
    ::signal(SIGPIPE, SIG_IGN);
}

// Runs a command for its output, replacing whatever stream modes it came with. The pair holds
// whether it succeeded and what it printed; none means that it could not be started or outlasted
// the limit.
std::optional<std::pair<bool, std::string>> run_status(Command command, std::chrono::milliseconds limit)
{
    command.in = Stdio::Null;
    command.err = Stdio::Null;
    command.out = Stdio::Pipe;
    auto started = spawn(command);
    if (!started)
        return std::nullopt;

    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done {false};
        std::optional<std::pair<bool, std::string>> answer;
    };
    // Shared ownership, because after a timeout the detached thread outlives this call and still
    // stores its answer here.
    auto shared = std::make_shared<Shared>();
    auto child = started->child;
    try {
        std::thread([shared, child, out = std::move(started->out)]() mutable {
            std::string bytes;
            char buf[8192];
            for (;;) {
                const ssize_t n = ::read(out.get(), buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                bytes.append(buf, static_cast<std::size_t>(n));
            }
            out.reset();
            // Waits only after reading to the end, since a child blocked on a full pipe would
            // never exit. The reading lasts until every holder of the write end is gone,
            // grandchildren included.
            const auto status = child->wait();
            std::lock_guard lock(shared->m);
            // An unknown status counts as a failure.
            shared->answer = std::pair {status && status->success(), base::lossy_utf8(bytes)};
            shared->done = true;
            shared->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be created, so nobody else would read from the child or reap it.
        child->kill_tree();
        child->wait();
        return std::nullopt;
    }
    std::unique_lock lock(shared->m);
    // The predicate handles spurious wake-ups and a thread that finished before the wait began.
    if (shared->cv.wait_for(lock, limit, [&] { return shared->done; }))
        return shared->answer;
    // Released first, because kill_tree may take a while and the reader thread needs this lock to
    // finish.
    lock.unlock();
    // Past the limit: end the probe's group; its thread then reads the end and reaps it.
    child->kill_tree();
    return std::nullopt;
}

std::expected<std::string, std::string> current_exe()
{
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0)
        return std::unexpected(error_text(errno));
    // readlink adds no terminating NUL, so the returned length alone marks the end of the path.
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

}
