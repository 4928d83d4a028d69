#pragma once
// Provider keys: the DeepSeek key (checked against the provider's balance endpoint through node,
// then written into the DeepSeek CLI's ".env"), the key in effect, and the opencode key handed
// to a temporary local agent server. Keys are never logged; a DeepSeek key reaches the checking
// child only through its environment (VARZO_DSH_KEY), never its arguments.
//
// Threads: the commands run on workers and block them; KEY_CHECKS is locked only to look up
// and to insert.

#include "desktop/agent/lookup.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::desktop::agent {

enum class KeyCheck { Ok, KeyInvalid, NoBalance, Unchecked };
// "ok", "key-invalid", "noBalance", "unchecked".
[[nodiscard]] std::string_view name(KeyCheck check);

// Every Unicode White_Space and control character (U+0000-U+001F, U+007F-U+009F) removed.
[[nodiscard]] std::string clean_key(std::string_view pasted);

// DSH_HOME (even empty), else (USERPROFILE, else HOME)/.dsh.
[[nodiscard]] std::optional<std::filesystem::path> dsh_home(const EnvLookup& env);
// The key in effect: ".credentials.yaml" refs, then DEEPSEEK_API_KEY, then ".env".
[[nodiscard]] std::optional<std::string> dsh_key(const EnvLookup& env);
// ".env" text with every key line dropped and, with a key, "DEEPSEEK_API_KEY=<key>" where the
// first one was (else at the end); the old text's line ending kept.
[[nodiscard]] std::string with_env_key(std::string_view old_text, const std::optional<std::string>& key);
// Rewrites ".env" (0600, atomically), creating the home folder (0700) when missing. Errors:
// "no home folder", the system's text.
[[nodiscard]] std::expected<void, std::string> write_dsh_env_key(
    const EnvLookup& env, const std::optional<std::string>& key);

// The balance endpoint: the build setting, or VARZO_DEEPSEEK_API when it is exactly
// "http://127.0.0.1:PORT" (tests), with "/user/balance".
[[nodiscard]] std::string balance_endpoint(const EnvLookup& env);
// The one-line node script that asks `endpoint` with the key from VARZO_DSH_KEY and prints
// "<status> <is_available>", "<status> -" or "error -".
[[nodiscard]] std::string balance_script(std::string_view endpoint);
// The outcome of the script's output.
[[nodiscard]] KeyCheck outcome_of(std::string_view output);
// Remembered outcomes (ok, key-invalid) answer at once; others run the script (10 s at most).
[[nodiscard]] KeyCheck checked_deepseek_key(const Host& host, const std::filesystem::path& node, std::string_view key);

// agent_deepseek_key: "ok", "noBalance" or "unchecked"; errors "key-invalid", the writer's.
[[nodiscard]] std::expected<std::string, std::string> agent_deepseek_key(const Host& host, std::string_view key);
// agent_opencode_key: whether opencode accepted the key; errors "bad key", the server start's.
[[nodiscard]] std::expected<bool, std::string> agent_opencode_key(const Host& host, std::string_view key);

}
