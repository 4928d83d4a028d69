#pragma once
// The agent component's IPC commands: their rows and the handlers that bind the modules to the
// system host (the process-wide search path and environment). The dispatcher decodes the
// arguments, looks up the shared states and the caller's window label, and maps an error value
// to the rejected promise. Threads: agent_write, agent_stop, agent_stop_all, agent_claim_chat,
// agent_chat_holder, agent_login_code and agent_login_cancel on the UI thread (short locks
// only); the others on workers.

#include "desktop/agent/runs.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/command.hpp"

namespace app_lib::desktop::agent {

// The rows of the agent commands.
[[nodiscard]] std::vector<framework::Command> commands();

using Reply = std::expected<nlohmann::json, std::string>;

// agent_start once the command is prepared and the workspace folder resolved.
Reply agent_start_prepared(Agents& agents, std::shared_ptr<EventSink> sink, const std::string& window,
    os::Command command, const std::filesystem::path& folder, std::optional<OpenCodeFork> fork);
// {run, line}
Reply agent_write(Agents& agents, std::uint64_t run, const std::string& line);
// {run}
Reply agent_stop(Agents& agents, std::uint64_t run);
Reply agent_stop_all(Agents& agents, const std::string& window);
// {chat?}
Reply agent_claim_chat(Agents& agents, const std::string& window, const std::optional<std::string>& chat);
// {chat}
Reply agent_chat_holder(Agents& agents, const std::string& window, const std::string& chat);
// no arguments; blocks up to 20 s after start-up (the blocking pool)
Reply agent_path_settled();

}
