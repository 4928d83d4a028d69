#pragma once
// Agent sign-in and sign-out: the one sign-in process of the application (claude or codex) in
// the sign-in slot of `Agents`, its output readers ("agent-login" url and code events), the
// waiter ("done"), the pasted code, cancelling, and the sign-out of all four providers.
//
// Threads: agent_login_start and agent_logout on workers; agent_login_code and
// agent_login_cancel on the UI thread (the slot lock only). Per sign-in: the input writer, two
// output readers and the waiter.

#include "desktop/agent/lookup.hpp"
#include "desktop/agent/runs.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::desktop::agent {

inline constexpr std::size_t kLoginOutputLimit = 65536;
inline constexpr std::size_t kLoginOutputKept = 32768;

// ESC sequences left out: CSI up to its final letter, OSC up to BEL or ESC+char, ESC+char.
[[nodiscard]] std::string strip_escapes(std::string_view text);
// From the first "https://" up to the first Unicode White_Space character or the end.
[[nodiscard]] std::optional<std::string> first_url(std::string_view text);
// Non-overlapping occurrences of "Paste code".
[[nodiscard]] std::size_t paste_code_count(std::string_view text);

// What the two readers of one sign-in share: the collected output (raw; stripped for every
// scan), whether the address was sent, the highest prompt count seen.
class LoginOutput {
public:
    struct Events {
        std::optional<std::string> url; // send {kind "url", url}
        bool code {false}; // send {kind "code"}
    };
    // One read: decoded on its own, appended, cut back past 65,536 bytes to the first character
    // boundary at or after (length - 32,768), then scanned. The caller holds the lock.
    Events add(std::string_view bytes);
    [[nodiscard]] const std::string& text() const { return m_text; }
    std::mutex mutex;

private:
    std::string m_text;
    bool m_url_sent {false};
    std::size_t m_codes {0};
};

// Stores a started sign-in in the slot. A start that overlapped this one may have stored its
// sign-in after this one emptied the slot: that one is displaced like any earlier sign-in
// (process tree ended, {kind "done", ok false} to its window when that is another window), never
// left running out of reach.
void store_sign_in(Agents& agents, Run record);

// agent_login_start: ends an earlier sign-in (another window's gets {kind "done", ok false}),
// starts `claude auth login` or `codex login`. Errors: "bad provider", "claude-not-found",
// "codex-not-found", the system's text.
[[nodiscard]] std::expected<void, std::string> agent_login_start(
    Agents& agents, const Host& host, const std::string& window, const std::string& provider);
// agent_login_code: the code without control characters, trimmed, and "\n". Error: "not signing in".
[[nodiscard]] std::expected<void, std::string> agent_login_code(
    Agents& agents, const std::string& window, std::string_view code);
// agent_login_cancel: ends the calling window's sign-in, silently; another window's stays.
void agent_login_cancel(Agents& agents, const std::string& window);
// agent_logout: true when signed out. Errors: "bad provider", the lookups', the local agent
// server's, the key writer's.
[[nodiscard]] std::expected<bool, std::string> agent_logout(const Host& host, const std::string& provider);

}
