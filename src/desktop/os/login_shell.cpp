/*
 * Asks the user's login shell for its PATH within a time limit. Start-up files may print text of
 * their own, so the script puts a marker before the PATH, and a detached thread reads lines until
 * one begins with it. The answer passes through a mailbox that both sides share ownership of, so
 * the caller can give up at the limit while the reader is still blocked. The shell is killed and
 * reaped before the outcome is worked out.
 */
#include "desktop/os/login_shell.hpp"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "base/text.hpp"
#include "desktop/os/process.hpp"

namespace app_lib::desktop::os::login_shell {

std::string_view name(ShellPath status)
{
    switch (status) {
    case ShellPath::Read:
        return "Read";
    case ShellPath::Pending:
        return "Pending";
    case ShellPath::TimedOut:
        return "TimedOut";
    case ShellPath::NoPath:
        return "NoPath";
    case ShellPath::Failed:
        return "Failed";
    }
    return "Failed";
}

EnvLookup process_env()
{
    return [](std::string_view key) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(key).c_str());
        if (!v)
            return std::nullopt;
        return base::lossy_utf8(v);
    };
}

std::string shell_program(const EnvLookup& env)
{
    const auto shell = env("SHELL");
    if (!shell || shell->empty())
        return default_login_shell();
    // Only a value with a slash is checked on disk; a bare name such as "fish" is passed on for
    // spawn to look up. With the error_code overload a failed check counts as a missing file
    // instead of throwing.
    if (shell->find('/') != std::string::npos) {
        std::error_code ec;
        return fs::exists(*shell, ec) ? *shell : default_login_shell();
    }
    return *shell;
}

std::string shell_script(std::string_view program)
{
    constexpr std::string_view printenv = "/usr/bin/printenv PATH 2>/dev/null || printenv PATH";
    const auto slash = program.rfind('/');
    const auto file = slash == std::string_view::npos ? program : program.substr(slash + 1);
    std::string s;
    // Both scripts print a newline first, so the marker begins a line even after unfinished
    // start-up output. For bash, its own PATH steps in when printenv prints nothing. For other
    // shells, printenv's output follows the marker directly on the same line.
    if (file == "bash") {
        s.append("p=$( ")
            .append(printenv)
            .append(" ); printf '\\n")
            .append(kPathMarker)
            .append("%s\\n' \"${p:-$PATH}\"");
    } else {
        s.append("printf '\\n").append(kPathMarker).append("'; ").append(printenv);
    }
    return s;
}

ShellAnswer login_shell_path(const std::string& program, std::chrono::milliseconds limit)
{
    Command cmd {program, {"-ilc", shell_script(program)}};
    cmd.in = Stdio::Null;
    cmd.out = Stdio::Pipe;
    cmd.err = Stdio::Null;
    auto started = spawn(cmd);
    if (!started || !started->out)
        return {std::nullopt, ShellPath::Failed};
    auto child = started->child;

    struct Mailbox {
        std::mutex m;
        std::condition_variable cv;
        bool sent {false};
        std::optional<std::string> line; // the kPathMarker line; none: output ended without one
    };
    auto box = std::make_shared<Mailbox>();
    auto send = [box](std::optional<std::string> line) {
        std::lock_guard lock(box->m);
        box->sent = true;
        box->line = std::move(line);
        box->cv.notify_all();
    };
    try {
        std::thread([send, out = std::move(started->out)]() mutable { // ask_shell
            LineReader reader(out.get());
            std::string line;
            for (;;) {
                // End of output, a read error or a line that is not UTF-8 stops the search, which
                // the caller sees as NoPath.
                if (reader.next(line) != LineReader::Status::Line || !base::is_utf8(line)) {
                    send(std::nullopt);
                    return;
                }
                if (line.size() >= kPathMarker.size() && line.starts_with(kPathMarker)) {
                    send(std::move(line));
                    return;
                }
            }
        })
            .detach();
    } catch (const std::system_error&) {
        // Without the reader no answer can come; end the shell at once and
        // answer Failed, so that nobody waits for the full limit.
        spdlog::info("[agent-path] failed to spawn thread");
        child->kill_tree();
        child->wait();
        return {std::nullopt, ShellPath::Failed};
    }

    bool sent = false;
    std::optional<std::string> line;
    {
        std::unique_lock lock(box->m);
        // The predicate covers an answer sent before the wait began as well as spurious wake-ups.
        // Both fields are copied under the lock, since the reader may still send after the limit.
        box->cv.wait_for(lock, limit, [&] { return box->sent; });
        sent = box->sent;
        line = box->line;
    }
    // Whatever came, end the shell's whole group (and what its start-up files left running).
    child->kill_tree();
    child->wait();

    if (!sent)
        return {std::nullopt, ShellPath::TimedOut};
    if (!line)
        return {std::nullopt, ShellPath::NoPath};
    // "__VARZO_PATH__/usr/bin:/bin" becomes "/usr/bin:/bin"; a marker followed only by blanks
    // counts as NoPath.
    const auto rest = base::trim(std::string_view(*line).substr(kPathMarker.size()));
    if (rest.empty())
        return {std::nullopt, ShellPath::NoPath};
    return {std::string(rest), ShellPath::Read};
}

ShellAnswer login_shell_path()
{
    return login_shell_path(shell_program(process_env()));
}

}
