#pragma once
// The OpenCode fork: `agent_opencode_fork` forks an opencode run's session before its last user
// message, through the run's own local agent server or a temporary one in its workspace folder.
//
// Threads: runs on a worker; the run registry lock is held only for the lookup.

#include "desktop/agent/lookup.hpp"
#include "desktop/agent/runs.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace app_lib::desktop::agent {

// 4 to 64 bytes, beginning with `prefix` ("ses_", "msg_"), only ASCII letters, digits and "_".
[[nodiscard]] bool valid_opencode_id(std::string_view id, std::string_view prefix);

// How long the server's port may take to accept a connection.
inline constexpr std::chrono::milliseconds kPortWaitLimit {20000};

// The fork on one server: the new session id, or "bad session", the connection error,
// "messages: N", "no message to go back to", "fork: N", "fork: no id", a request error.
[[nodiscard]] std::expected<std::string, std::string> opencode_fork_before_last(std::uint16_t port,
    std::string_view password, std::string_view session, std::chrono::milliseconds port_wait = kPortWaitLimit);

// agent_opencode_fork {run, session}: "not running", "no server", the temporary server's errors,
// then those of the fork.
[[nodiscard]] std::expected<std::string, std::string> agent_opencode_fork(
    Agents& agents, const Host& host, const std::string& window, std::uint64_t run, std::string_view session);

}
