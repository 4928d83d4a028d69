#pragma once
// Agent launch per provider: `StartOptions` into one ready command for claude, codex, opencode or
// the DeepSeek CLI, with the program's MCP server "varzo" in each agent's own configuration form,
// the refusal of a workspace that carries the agent's own configuration, and `agent_start`.
//
// Threads: agent_start runs on a worker (it waits for the search path, runs `opencode --version`
// and reads files); it holds the vault lock only while it reads the workspace. The rest is pure
// or reads files only.

#include "desktop/agent/lookup.hpp"
#include "desktop/agent/runs.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/decode.hpp"

namespace app_lib::desktop::vault {
class VaultState;
}

namespace app_lib::desktop::agent {

// The user's answer to a folder-configuration refusal: `choice` "ignore" runs the agent without
// the folder's configuration, anything else with it.
struct FolderChoice {
    std::string path;
    std::string choice;
    // A JSON object with both keys, or an array of the two values; the reader's wording.
    static std::expected<FolderChoice, std::string> from_ipc(const framework::Json& json);
};

struct StartOptions {
    std::optional<std::string> provider; // "claude" when absent
    std::optional<std::string> resume;
    std::optional<std::string> resume_at;
    std::string permission_mode;
    std::string system_prompt;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<FolderChoice> folder_config;
    // A JSON object (other keys ignored, absent keys defaulted) or an array of the values in this
    // order; the reader's wording.
    static std::expected<StartOptions, std::string> from_ipc(const framework::Json& json);
};

// How an agent starts the bridge for one window (the record of `Agents::bridge_for`).
struct McpLaunch {
    std::string command;
    std::vector<std::string> args;
};

// A command ready for the start of a run.
struct Prepared {
    os::Command command;
    std::optional<OpenCodeFork> fork;
};

// The folder, its parents up to the first one holding ".git" (or the folder alone outside a
// repository), without the home folder.
[[nodiscard]] Dirs project_dirs(const fs::path& folder, const std::optional<fs::path>& home);
// Backslashes made slashes, trailing slashes removed, lower-cased.
[[nodiscard]] std::string project_key(std::string_view path);
// "-c" and "projects={<folder>={trust_level=\"untrusted\"},...}" over project_dirs(folder).
[[nodiscard]] std::array<std::string, 2> codex_untrusted(const fs::path& folder);
void ignore_opencode_folder_config(os::Command& command);
// Tool prefixes claude must not use: the connector's, then other servers of this product in the
// user's settings, the workspace's projects there and the workspace's ".mcp.json".
[[nodiscard]] std::vector<std::string> other_varzo_servers(const std::optional<nlohmann::json>& user_settings,
    const std::optional<nlohmann::json>& workspace_mcp, std::string_view workspace_key);
// A JSON text from outside (a file, an agent's output, a server's answer), read with bounded
// nesting; none when it is not JSON.
[[nodiscard]] std::optional<nlohmann::json> json_of(std::string_view text);
// The file parsed as JSON; none when missing, unreadable, not UTF-8 or not JSON.
[[nodiscard]] std::optional<nlohmann::json> read_json(const fs::path& path);

// codex with `args` appended (and the npm package variables). Error: "codex-not-found".
[[nodiscard]] std::expected<os::Command, std::string> codex_command(
    const Host& host, const std::vector<std::string>& args, bool wait_long);

// USERPROFILE, else HOME.
[[nodiscard]] std::optional<fs::path> home_folder(const EnvLookup& env);

// "folder-config:{found, path}" when the provider's configuration entries exist in the
// workspace or its parents up to the repository root (home left out); none otherwise.
[[nodiscard]] std::optional<std::string> folder_config_refusal(std::string_view provider, const fs::path& resolved,
    const fs::path& canonical, const std::optional<fs::path>& home);

// The provider's command (option checks, lookup, argv, environment). `ignore` drops the
// folder's configuration. Errors in the documented order after the folder check.
[[nodiscard]] std::expected<Prepared, std::string> provider_command(const Host& host, const StartOptions& options,
    const McpLaunch& launch, const fs::path& resolved, const fs::path& canonical, bool ignore);

// Everything before the spawn, then the start of the run. Answers the run id.
[[nodiscard]] std::expected<std::uint64_t, std::string> agent_start(
    Agents& agents, const Host& host, vault::VaultState& vault, const std::string& window, const StartOptions& options);

}
