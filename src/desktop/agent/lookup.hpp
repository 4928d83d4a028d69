#pragma once
// Agent executable lookup: claude, codex, opencode, node and the DeepSeek CLI on
// the agent search path and in npm's folders.
//
// Threads: any but the UI thread (the finders wait for the search path, dsh_node may run node).
// No state, no locks. Each `..._in` form takes the folders and environment explicitly; the host
// forms take them from a `Host` (system_host() in the program).

#include "desktop/agent/search_path.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace app_lib::desktop::agent {

namespace fs = std::filesystem;
using os::login_shell::EnvLookup;
using Dirs = std::vector<fs::path>;

// What the agent component needs of this computer: the agent search path (long or short wait),
// the command builder over it and the environment. system_host() uses the process-wide search,
// agent_command and the process environment; fixed_host() a given path (tests).
struct Host {
    std::function<std::string(bool wait_long)> search_path;
    std::function<os::Command(const fs::path& program, bool wait_long)> command;
    EnvLookup env;
    [[nodiscard]] Dirs dirs(bool wait_long) const;
};
[[nodiscard]] const Host& system_host();
// Commands get exactly `path` as PATH.
[[nodiscard]] Host fixed_host(std::string path, EnvLookup env);
// The folders of a search path text, split at ":".
[[nodiscard]] Dirs split_dirs(std::string_view path);

struct CodexFound {
    fs::path executable;
    std::optional<fs::path> package; // only when found inside an npm package
    friend bool operator==(const CodexFound&, const CodexFound&) = default;
};
struct DshFound {
    fs::path node;
    fs::path entry;
    friend bool operator==(const DshFound&, const DshFound&) = default;
};
// The verdict of a node executable: true can run the DeepSeek CLI, false too old, none unknown.
using NodeVerdict = std::function<std::optional<bool>(const fs::path& node)>;

[[nodiscard]] Dirs path_dirs(bool wait_long);
[[nodiscard]] bool is_file(const fs::path& p);
[[nodiscard]] std::optional<fs::path> path_search(const Dirs& dirs, std::string_view name);

[[nodiscard]] std::optional<fs::path> find_claude_in(const Dirs& dirs, const EnvLookup& env);
[[nodiscard]] std::optional<fs::path> find_node_in(const Dirs& dirs, const EnvLookup& env);
[[nodiscard]] std::optional<CodexFound> find_codex_in(const Dirs& dirs, const EnvLookup& env);
[[nodiscard]] std::optional<fs::path> find_opencode_in(const Dirs& dirs, const EnvLookup& env);
[[nodiscard]] std::optional<fs::path> find_dsh_entry_in(
    const Dirs& dirs, const EnvLookup& env, const std::optional<fs::path>& node);
[[nodiscard]] std::optional<fs::path> dsh_node_in(const Dirs& dirs, const EnvLookup& env, const NodeVerdict& verdict);

// The finders on a host (the agent search path split into folders, and its environment).
[[nodiscard]] std::optional<fs::path> find_claude(const Host& host, bool wait_long);
[[nodiscard]] std::optional<CodexFound> find_codex(const Host& host, bool wait_long);
[[nodiscard]] std::optional<fs::path> find_opencode(const Host& host, bool wait_long);
[[nodiscard]] std::optional<fs::path> find_node(const Host& host, bool wait_long);
[[nodiscard]] std::optional<DshFound> find_dsh(const Host& host);
[[nodiscard]] std::optional<fs::path> find_dsh_entry(
    const Host& host, const std::optional<fs::path>& node, bool wait_long);
[[nodiscard]] std::optional<fs::path> dsh_node(const Host& host, bool wait_long);

// The version text node printed for "--version" -> can it run the DeepSeek CLI (24.9 or later).
[[nodiscard]] std::optional<bool> node_runs_dsh(std::string_view version_text);
// Runs node --version through the host's command builder and run_status (10 s); none when undetermined.
[[nodiscard]] std::optional<bool> node_verdict(const Host& host, const fs::path& node, bool wait_long);

[[nodiscard]] std::optional<fs::path> beside_real_node(std::string_view name, const std::optional<fs::path>& node);
[[nodiscard]] fs::path npm_global_modules(const fs::path& bin);
[[nodiscard]] std::optional<fs::path> npm_default_modules(const EnvLookup& env);
[[nodiscard]] Dirs npm_module_dirs(const Dirs& dirs, std::string_view name, const std::optional<fs::path>& node,
    const std::optional<fs::path>& default_modules);
[[nodiscard]] std::string log_found(const std::optional<fs::path>& path);

}
