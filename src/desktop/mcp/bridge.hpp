#pragma once
// The "--mcp" bridge process: relays an agent's stdio MCP lines to the running
// application's endpoint, or answers every request itself when the application is not running.
// Runs before anything graphical starts and needs no display.
//
// Threads: run_mcp_bridge runs on the main thread and starts one reader thread in connected
// mode; either thread may end the process. bridge_launch takes one short lock (any thread).

#include "desktop/mcp/endpoint.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app_lib::desktop::mcp {

inline constexpr std::string_view kOfflineMessage =
    "Varzo is not running. Open the Varzo app on this computer and try again.";

struct BridgeArgs {
    std::optional<std::string> endpoint_file;
    std::optional<std::string> panel;
};
// The bridge's command line: none unless argv[1] is exactly "--mcp".
[[nodiscard]] std::optional<BridgeArgs> bridge_args(int argc, const char* const* argv);

// The handshake line, "\n" included.
[[nodiscard]] std::string handshake_line(std::string_view token, const std::optional<std::string>& panel);

// Exit status of the bridge; the entry point ends the process with it.
int run_mcp_bridge(std::optional<std::string> endpoint_file, std::optional<std::string> panel);
int run_bridge(std::optional<std::string> endpoint_file, std::optional<std::string> panel);

// McpLaunch {command, args}: how an agent starts the bridge for the window `label`.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> bridge_launch(Relay& relay, const std::string& label);
// IPC agent_mcp_bridge (UI thread): the launch record for the calling window. An ordered_json
// answer, since McpLaunch's members come in a fixed order (command, then args).
std::expected<nlohmann::ordered_json, std::string> agent_mcp_bridge(Relay& relay, const std::string& window);

}
