#pragma once
// Provider status: `agent_providers` probes claude, codex, the DeepSeek CLI and opencode in
// parallel (short wait for the search path) and answers one `ProviderStatus` each.
//
// Threads: runs on a worker, which it holds until its four probe threads have ended.

#include "desktop/agent/lookup.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app_lib::desktop::agent {

// The "loggedIn" boolean of `claude auth status --json`; none for anything else.
[[nodiscard]] std::optional<bool> claude_signed_in(std::string_view output);

// The four records, in the order claude, codex, deepseek, opencode.
[[nodiscard]] nlohmann::ordered_json agent_providers(const Host& host);

// One probe alone, for measuring against the whole command.
[[nodiscard]] nlohmann::ordered_json provider_status(const Host& host, std::string_view id);

}
