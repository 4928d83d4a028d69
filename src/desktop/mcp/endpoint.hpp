#pragma once
// The MCP endpoint and request gate: a loopback listener that bridge processes
// connect to, the endpoint file "mcp-endpoint.json", one thread per connection, the event
// "mcp-request", the gate that holds up to 256 requests until `mcp_ready`, and `mcp_reply`.
//
// Threads: init on the UI thread (setup hook); the accept thread and one thread per connection
// are ours; page_loading and mcp_ready run on the UI thread (short locks, no I/O but emits);
// mcp_reply blocks on the socket for at most the 10 s write timeout, so a worker must run it.

#include "base/unique_fd.hpp"
#include "desktop/agent/event_sink.hpp"
#include "desktop/agent/runs.hpp"
#include "desktop/os/process.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app_lib::desktop::mcp {

namespace fs = std::filesystem;

inline constexpr std::size_t gate_capacity = 256;
inline constexpr std::size_t handshake_limit = 256;
inline constexpr std::string_view endpoint_file_name = "mcp-endpoint.json";
inline constexpr std::string_view starting_message = "Varzo on this computer is still starting. Try again in a moment.";

struct RequestEvent {
    std::uint64_t conn {0};
    std::string line;
    bool panel {false};
    std::optional<std::string> window;
    std::optional<std::string> chat;
    [[nodiscard]] nlohmann::ordered_json to_json() const;
};

struct Gate {
    std::deque<RequestEvent> queue;
    bool ready {false};
    void drop_conn(std::uint64_t conn);
};

// The write side of one connection.
struct Stream {
    std::mutex mutex;
    base::UniqueFd fd;
};

class Relay {
public:
    Relay(std::shared_ptr<agent::EventSink> sink, std::weak_ptr<agent::Agents> agents)
        : m_sink(std::move(sink))
        , m_agents(std::move(agents))
    { }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    [[nodiscard]] std::optional<fs::path> endpoint();
    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // Tests only: stops the accept thread (the program never stops it).
    void shutdown_listener();
    // Number of registered connections (tests).
    [[nodiscard]] std::size_t connection_count();
    [[nodiscard]] std::size_t queued();

    // The shared parts, each behind its own lock, never nested.
    std::mutex connections_mutex;
    std::map<std::uint64_t, std::shared_ptr<Stream>> connections;
    std::mutex gate_mutex;
    Gate gate;
    std::atomic<std::uint64_t> next_connection {0};
    std::mutex endpoint_mutex;
    std::optional<fs::path> endpoint_path;

    std::shared_ptr<agent::EventSink> sink() const { return m_sink; }
    std::shared_ptr<agent::Agents> agents() const { return m_agents.lock(); }

private:
    friend std::expected<std::shared_ptr<Relay>, std::string> init(
        std::shared_ptr<agent::EventSink>, std::weak_ptr<agent::Agents>, const fs::path&);
    std::shared_ptr<agent::EventSink> m_sink;
    std::weak_ptr<agent::Agents> m_agents;
    std::uint16_t m_port {0};
    int m_listener {-1};
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
};

// The listener, the token, the endpoint file in `data_dir` and the accept thread.
// Agents may not exist yet (it is created later in the setup hook): the weak reference is
// looked up per connection.
[[nodiscard]] std::expected<std::shared_ptr<Relay>, std::string> init(
    std::shared_ptr<agent::EventSink> sink, std::weak_ptr<agent::Agents> agents, const fs::path& data_dir);

// The page-load hook, when "main" starts loading: closes the gate (queue and connections stay).
void page_loading(Relay& relay);
// IPC mcp_ready: opens the gate and emits the queued requests of live connections in order.
std::expected<nlohmann::json, std::string> mcp_ready(Relay& relay);
// IPC mcp_reply {conn, line}: "closed", or the I/O error's text.
std::expected<nlohmann::json, std::string> mcp_reply(Relay& relay, std::uint64_t conn, std::string_view line);

// The JSON-RPC error answer to a request line; none for non-JSON lines and notifications.
[[nodiscard]] std::optional<std::string> error_reply(std::string_view line, std::string_view message);
// Writes the line without trailing white space and one "\n", in full, under the stream's lock.
std::expected<void, std::string> write_line(Stream& stream, std::string_view line);

struct Handshake {
    std::string token;
    bool panel {false};
    std::optional<std::string> window;
};
// Step 4 of the connection thread: the handshake line (without its line end) parsed.
[[nodiscard]] Handshake parse_handshake(std::string_view line);

}
