#pragma once
// The local agent server client: a temporary `opencode serve` on a free loopback port behind a
// fresh password, the minimal HTTP/1.1 client every request to such a server goes through, the
// API generation probe, opencode's major version and the listings of stored sign-ins.
//
// Threads: everything blocks its caller (never the UI thread); nothing is shared between calls.

#include "desktop/agent/lookup.hpp"
#include "desktop/os/process.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::desktop::agent {

enum class ApiGeneration { Newer, Older };

struct HttpAnswer {
    std::uint16_t status {0};
    bool json {false}; // the content type names application/json
    std::string body; // dechunked when the answer was chunked
};

// One temporary server. Ending the record (on every path) kills its process group, then the
// child, and reaps it. Its standard input stays open, unwritten, as long as the record lives.
class OpenCodeServer {
public:
    OpenCodeServer(std::shared_ptr<os::Child> child, base::UniqueFd stdin, std::uint16_t port, std::string password);
    OpenCodeServer(OpenCodeServer&&) noexcept = default;
    OpenCodeServer& operator=(OpenCodeServer&&) = delete;
    ~OpenCodeServer();

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] const std::string& password() const { return m_password; }
    [[nodiscard]] ApiGeneration generation() const { return m_generation; }
    [[nodiscard]] int pid() const { return m_child ? m_child->pid() : -1; }
    void set_generation(ApiGeneration generation) { m_generation = generation; }

private:
    std::shared_ptr<os::Child> m_child;
    base::UniqueFd m_stdin;
    std::uint16_t m_port;
    std::string m_password;
    ApiGeneration m_generation {ApiGeneration::Older};
};

// How long a start may take. Each readiness poll reads with `poll_read` (a port held by a
// program that accepts and never answers costs that much per poll, not the request limit), and
// the start gives up after `polls` misses or once `deadline` has passed.
struct ServeLimits {
    int polls {100};
    std::chrono::milliseconds interval {200};
    std::chrono::milliseconds poll_read {2000};
    std::chrono::milliseconds deadline {30000};
};

// Starts `opencode serve` (found with the long wait) in `folder` when given; with
// `ignore_config`, the project configuration is switched off. Errors: "opencode-not-found",
// the system's text, "opencode serve did not start".
[[nodiscard]] std::expected<OpenCodeServer, std::string> opencode_serve(
    const Host& host, const std::optional<std::filesystem::path>& folder, bool ignore_config, ServeLimits limits = {});

inline constexpr std::chrono::milliseconds kRequestReadLimit {30000};

// One request with "Connection: close": connect (2 s), write (10 s), read to the end (`read_limit`
// without a byte). Every status is an answer. Errors: the system's text, "bad response",
// "bad status", the dechunk errors.
[[nodiscard]] std::expected<HttpAnswer, std::string> opencode_request(std::uint16_t port, std::string_view password,
    std::string_view method, std::string_view path, std::string_view body,
    std::chrono::milliseconds read_limit = kRequestReadLimit);

// Connects to 127.0.0.1:port within `limit` and closes the connection. Error: the system's text,
// or "connection timed out".
[[nodiscard]] std::expected<void, std::string> try_connect(std::uint16_t port, std::chrono::milliseconds limit);

// The API generation from the answer to GET /api/info and, when asked, GET /provider/auth.
// None: not ready.
[[nodiscard]] std::optional<ApiGeneration> api_from(
    const std::expected<HttpAnswer, std::string>& info, const std::expected<HttpAnswer, std::string>* auth);
[[nodiscard]] std::optional<ApiGeneration> opencode_api(
    std::uint16_t port, std::string_view password, std::chrono::milliseconds read_limit = kRequestReadLimit);

// The body of a chunked answer, decoded. Errors: "bad chunk", "bad chunk size", "short chunk",
// "bad chunk end".
[[nodiscard]] std::expected<std::string, std::string> dechunk(std::string_view text);

// "opencode:" + password in standard Base64.
[[nodiscard]] std::string basic_credentials(std::string_view password);

// 32 lower-case hexadecimal characters: SipHash-1-3 of the time and the numbers 0 and 1, each
// under a new key of this thread.
[[nodiscard]] std::string random_password();

// A port the system chose for 127.0.0.1 (the listener is closed again). Error: the system's text.
[[nodiscard]] std::expected<std::uint16_t, std::string> reserve_port();

// The major version from `opencode --version` (10 s at most); none when unreadable.
[[nodiscard]] std::optional<std::uint32_t> opencode_major(
    const Host& host, const std::filesystem::path& opencode, bool wait_long);
// The major version in a version output: the first word whose part before "." (after any
// leading "v") is a 32-bit decimal number.
[[nodiscard]] std::optional<std::uint32_t> major_of(std::string_view output);

// The stored sign-ins, through the server (Newer) or opencode's sign-in file (Older).
// Errors: the request's, "credentials: " + status, "credentials: bad answer".
[[nodiscard]] std::expected<std::vector<std::string>, std::string> server_signins(
    const OpenCodeServer& server, const EnvLookup& env);
// opencode's sign-in file: $XDG_DATA_HOME/opencode/auth.json, else (USERPROFILE, else HOME)
// /.local/share/opencode/auth.json. None without any of these variables.
[[nodiscard]] std::optional<std::filesystem::path> opencode_auth_file(const EnvLookup& env);
// The keys of that file's top-level object, ascending; empty when missing or unreadable.
[[nodiscard]] std::vector<std::string> opencode_signins(const EnvLookup& env);

}
