#pragma once
// The user's login shell, asked for its PATH: the shell program, the script it runs, and one
// bounded run of `<shell> -ilc <script>` read up to its marker line. Also the platform's
// folder facts the agent search path needs (pnpm's home).
//
// Threads: login_shell_path() blocks its caller for at most the limit, so it must not run on
// the UI thread. Everything else is pure or file-system only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::desktop::os::login_shell {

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
// The process environment, values decoded lossily.
[[nodiscard]] EnvLookup process_env();

// Begins the line that carries the shell's PATH.
inline constexpr std::string_view kPathMarker = "__VARZO_PATH__";
inline constexpr auto kShellLimit = std::chrono::seconds(15);

// The shell program from SHELL; unset, empty or a missing file fall back to
// default_login_shell().
[[nodiscard]] std::string shell_program(const EnvLookup& env);
// "/bin/zsh" when it exists, else the account's shell (passwd), else "/bin/sh". Platform file.
[[nodiscard]] std::string default_login_shell();
// The "-ilc" script for that shell program: prints the marker, then PATH.
[[nodiscard]] std::string shell_script(std::string_view program);
// Runs `program -ilc script` and reads the marker line, at most `limit`; the shell's whole
// process group is killed afterwards in every case.
[[nodiscard]] ShellAnswer login_shell_path(const std::string& program, std::chrono::milliseconds limit = kShellLimit);
// The same with the shell of the process environment.
[[nodiscard]] ShellAnswer login_shell_path();

// pnpm's home when PNPM_HOME is not set. Platform file (Linux: the XDG data folder's "pnpm").
[[nodiscard]] fs::path pnpm_default(const fs::path& home, const fs::path& data_dir);

}
