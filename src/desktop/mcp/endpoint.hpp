#pragma once
// The MCP endpoint and request gate: a loopback listener that bridge processes
// connect to, the endpoint file "mcp-endpoint.json", one thread per connection, the event
// "mcp-request", the gate that holds up to 256 requests until `mcp_ready`, and `mcp_reply`.
//
// Threads: init on the UI thread (setup hook); the accept thread and one thread per connection
// are ours; page_loading and mcp_ready run on the UI thread (short locks, no I/O but emits);
// mcp_reply blocks on the socket for at most the 10 s write timeout, so a worker must run it.

#include "base/unique_fd.hpp"
#include "desktop/agent/agent.hpp"
#include "desktop/mcp/lines.hpp"
#include "desktop/os/process.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app_lib::desktop::mcp {

namespace fs = std::filesystem;

inline constexpr std::string_view kEndpointFileName = "mcp-endpoint.json";

struct RequestEvent {
    std::uint64_t conn {0};
    std::string line;
    bool panel {false};
    std::optional<std::string> window;
    std::optional<std::string> chat;
    [[nodiscard]] nlohmann::ordered_json to_json() const;
};

// The write side of one connection. One writer at a time holds it, from the start of its line
// to the end; a line begun on one thread may be finished on another.
struct Stream {
    std::mutex mutex;
    std::condition_variable released;
    bool held {false};
    base::UniqueFd fd;
};

// A checked connection on its way to the page's own reader in the web process.
struct HandedConnection {
    std::uint64_t conn {0};
    int fd {-1}; // stays the caller's; the page gets a duplicate
    bool panel {false};
    std::optional<std::string> window;
    std::optional<std::string> chat;
    std::string read_ahead; // bytes read after the handshake line
};

// The main window's web process reading its connections itself. Without it connections are
// served here and their requests reach the page as "mcp-request" events.
class PagePort {
public:
    virtual ~PagePort() = default;
    enum class Handed { Taken, NotThere, Failed };
    // Connection thread; waits for the web process's answer. NotThere: nothing of the socket was
    // read there, it is served here. Failed: some of it may have been read, the caller ends it.
    virtual Handed hand(const HandedConnection& connection) = 0;
    // UI thread, when the page is ready: whether it has the port (its requests come through it).
    virtual void attach(std::move_only_function<void(bool)> done) = 0;
    // UI thread, when the main window starts loading a page.
    virtual void page_loading() = 0;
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
    // Tests only: shuts every registered connection's socket down.
    void shutdown_connections();
    // Number of registered connections (tests).
    [[nodiscard]] std::size_t connection_count();
    [[nodiscard]] std::size_t queued();

    [[nodiscard]] std::shared_ptr<agent::EventSink> sink() const { return m_sink; }
    [[nodiscard]] std::shared_ptr<agent::Agents> agents() const { return m_agents.lock(); }

    // Registers a connection's write side under the next number, which it answers.
    std::uint64_t add_connection(std::shared_ptr<Stream> stream);
    // The next connection number, for a connection registered later or never.
    [[nodiscard]] std::uint64_t reserve_connection() { return m_next_connection.fetch_add(1); }
    void add_connection(std::uint64_t id, std::shared_ptr<Stream> stream);

    void set_page_port(std::shared_ptr<PagePort> port);
    [[nodiscard]] std::shared_ptr<PagePort> page_port();
    // The write side of a registered connection, or null.
    [[nodiscard]] std::shared_ptr<Stream> connection(std::uint64_t id);
    // Forgets a connection, then drops its queued requests.
    void remove_connection(std::uint64_t id);

    enum class Admission { Emit, Queued, Full };
    // A request line of a connection: to be emitted now (the gate is open), queued (moved in),
    // or refused because the queue holds kGateCapacity requests.
    [[nodiscard]] Admission admit(RequestEvent& event);
    // Closes the gate; the queue and the connections stay.
    void close_gate();
    // The queued requests of connections still registered, in order, taken out of the queue;
    // none (and the gate opened) when the queue is empty.
    [[nodiscard]] std::optional<std::deque<RequestEvent>> take_queued_or_open();

private:
    friend std::expected<std::shared_ptr<Relay>, std::string> init(
        std::shared_ptr<agent::EventSink>, std::weak_ptr<agent::Agents>, const fs::path&);

    std::shared_ptr<agent::EventSink> m_sink;
    std::weak_ptr<agent::Agents> m_agents;
    std::uint16_t m_port {0};
    int m_listener {-1};
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);

    // Each behind its own lock, never nested.
    std::mutex m_connections_mutex;
    std::map<std::uint64_t, std::shared_ptr<Stream>> m_connections;
    std::mutex m_gate_mutex;
    std::deque<RequestEvent> m_queue;
    bool m_gate_open {false};
    std::atomic<std::uint64_t> m_next_connection {0};
    std::mutex m_endpoint_mutex;
    std::optional<fs::path> m_endpoint;
    std::mutex m_port_mutex;
    std::shared_ptr<PagePort> m_page_port;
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
// IPC mcp_reply {conn, line}: null, "closed", or the I/O error's text. The line goes out from
// the calling thread when the socket takes all of it at once; a bridge that reads too slowly has
// the rest written by `wait_on` (a thread that may block for the 10 s write timeout), which then
// calls `done`. Otherwise `done` is called before start_reply returns.
using ReplyDone = std::move_only_function<void(std::expected<nlohmann::json, std::string>)>;
using WaitOn = std::function<void(std::move_only_function<void()>)>;
void start_reply(Relay& relay, std::uint64_t conn, std::string_view line, const WaitOn& wait_on, ReplyDone done);
// The same, waiting on the calling thread.
std::expected<nlohmann::json, std::string> mcp_reply(Relay& relay, std::uint64_t conn, std::string_view line);

// Writes the line without trailing white space and one "\n", in full, holding the stream.
std::expected<void, std::string> write_line(Stream& stream, std::string_view line);

struct Handshake {
    std::string token;
    bool panel {false};
    std::optional<std::string> window;
};
// The handshake line (without its line end): "<token>", "<token> panel", "<token> panel <window>".
[[nodiscard]] Handshake parse_handshake(std::string_view line);

}
