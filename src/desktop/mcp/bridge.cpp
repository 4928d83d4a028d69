/*
 * Carries lines between standard input and output and a loopback TCP connection. run_bridge reads
 * the port and token from the endpoint file, connects and sends the handshake; if any of that
 * fails, it falls back to offline for the rest of the run. Once connected, a detached thread
 * copies socket to output while the calling thread copies input to socket, each with its own
 * descriptor. bridge_launch is the other end of the command line: it builds the arguments that
 * bridge_args parses.
 */
#include "desktop/mcp/bridge.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/os/process.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace app_lib::desktop::mcp {

std::optional<BridgeArgs> bridge_args(int argc, const char* const* argv)
{
    if (argc < 2 || std::string_view(argv[1]) != "--mcp")
        return std::nullopt;
    BridgeArgs args;
    if (argc > 2)
        args.endpoint_file = argv[2];
    // "--panel" counts only as the third argument, after the endpoint file. Without a label the
    // panel is an empty string, which differs from no panel at all.
    if (argc > 3 && std::string_view(argv[3]) == "--panel")
        args.panel = argc > 4 ? std::string(argv[4]) : std::string();
    return args;
}

// Gives "t\n" for token "t" without a panel, "t panel\n" for an empty one and "t panel main\n" for
// "main".
std::string handshake_line(std::string_view token, const std::optional<std::string>& panel)
{
    std::string line(token);
    if (panel) {
        line += " panel";
        if (!panel->empty())
            line.append(" ").append(*panel);
    }
    line += '\n';
    return line;
}

namespace {

struct Endpoint {
    std::uint16_t port;
    std::string token;
};

// A missing file, bad UTF-8, malformed JSON or a wrong member all give an empty result, which the
// caller treats as the application not running.
std::optional<Endpoint> read_endpoint(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    const auto text = std::move(s).str();
    if (!base::is_utf8(text))
        return std::nullopt;
    const auto parsed = base::parse_json(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const nlohmann::json& value = *parsed;
    const auto port = value.find("port");
    const auto token = value.find("token");
    if (port == value.end() || token == value.end() || !token->is_string())
        return std::nullopt;
    if (!port->is_number_integer())
        return std::nullopt;
    const auto p = port->get<std::int64_t>();
    // Checked before the narrowing cast, which would turn 65537 into port 1.
    if (p < 0 || p > 65535)
        return std::nullopt;
    return Endpoint {static_cast<std::uint16_t>(p), token->get<std::string>()};
}

// One send may take only part of the bytes, so the rest is sent until none is left. MSG_NOSIGNAL
// turns a closed connection into an error return instead of a signal.
bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

base::UniqueFd connect_endpoint(const Endpoint& e)
{
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {};
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(e.port);
    int r;
    do
        r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        return {};
    // Requests go out as they are written, also several in a row.
    int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Serves until input ends. A line for which error_reply gives no answer is passed over silently.
int offline()
{
    os::LineReader in(0);
    std::string line;
    while (in.next(line) == os::LineReader::Status::Line) {
        if (auto answer = error_reply(line, kOfflineMessage)) {
            answer->push_back('\n');
            (void)os::write_all(1, *answer); // failures ignored
        }
    }
    return 0;
}

}

int run_bridge(std::optional<std::string> endpoint_file, std::optional<std::string> panel)
{
    // Writing to a closed output pipe then fails with an error that the loops can handle, instead
    // of killing the process.
    os::ignore_sigpipe();
    base::UniqueFd conn;
    if (endpoint_file) {
        if (auto endpoint = read_endpoint(*endpoint_file)) {
            conn = connect_endpoint(*endpoint);
            // The handshake has to be the first line on the connection. If it cannot be sent, the
            // connection is dropped and the offline answers take over.
            if (conn && !send_all(conn.get(), handshake_line(endpoint->token, panel)))
                conn.reset();
        }
    }
    if (!conn)
        return offline();

    // A second descriptor for the same socket, so each thread closes its own without pulling it
    // from under the other. The minimum of 3 keeps it clear of the standard streams.
    base::UniqueFd reading(::fcntl(conn.get(), F_DUPFD_CLOEXEC, 3));
    if (!reading)
        return 1;
    try {
        std::thread([reading = std::make_shared<base::UniqueFd>(std::move(reading))] {
            os::LineReader from_app(reading->get());
            std::string line;
            while (from_app.next(line) == os::LineReader::Status::Line) {
                line.push_back('\n');
                if (!os::write_all(1, line))
                    break; // unbuffered: every line is flushed
            }
            reading->reset();
            ::_exit(0); // the application ended the connection: the bridge ends, whatever stdin does
        }).detach();
    } catch (const std::system_error&) {
        return 1; // our choice: without the reader the connection cannot be served
    }

    // Runs until input ends or a send fails. Output is left to the reader thread alone, so lines
    // from two threads cannot mix there.
    os::LineReader from_agent(0);
    std::string line;
    while (from_agent.next(line) == os::LineReader::Status::Line) {
        line.push_back('\n');
        if (!send_all(conn.get(), line))
            break;
    }
    ::shutdown(conn.get(), SHUT_RDWR);
    // Closing this descriptor would not end the connection by itself, as the reader thread holds a
    // duplicate; the shutdown before it acts on the shared socket and gives that thread its end of
    // stream.
    conn.reset();
    return 0;
}

int run_mcp_bridge(std::optional<std::string> endpoint_file, std::optional<std::string> panel)
{
    return run_bridge(std::move(endpoint_file), std::move(panel));
}

std::expected<nlohmann::ordered_json, std::string> bridge_launch(Relay& relay, const std::string& label)
{
    auto exe = os::current_exe();
    if (!exe)
        return std::unexpected(exe.error());
    auto endpoint = relay.endpoint();
    if (!endpoint)
        return std::unexpected(std::string("not started"));
    nlohmann::ordered_json launch;
    launch["command"] = base::lossy_utf8(*exe);
    // The order must match bridge_args: these become argv[1] to argv[4], with the label last.
    launch["args"] = {"--mcp", base::lossy_utf8(endpoint->native()), "--panel", label};
    return launch;
}

std::expected<nlohmann::ordered_json, std::string> agent_mcp_bridge(Relay& relay, const std::string& window)
{
    return bridge_launch(relay, window);
}

}
