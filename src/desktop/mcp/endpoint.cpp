#include "desktop/mcp/endpoint.hpp"
#include "base/json.hpp"
#include "base/run_token.hpp"
#include "base/sys_error.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/window_label.hpp"
#include "desktop/atomic/atomic.hpp"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace app_lib::desktop::mcp {

using nlohmann::ordered_json;

ordered_json RequestEvent::to_json() const
{
    ordered_json j;
    j["conn"] = conn;
    j["line"] = line;
    j["panel"] = panel;
    if (window)
        j["window"] = *window;
    if (chat)
        j["chat"] = *chat;
    return j;
}

std::optional<fs::path> Relay::endpoint()
{
    std::lock_guard lock(m_endpoint_mutex);
    return m_endpoint;
}

void Relay::shutdown_listener()
{
    m_stopping->store(true);
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
}

void Relay::shutdown_connections()
{
    std::lock_guard lock(m_connections_mutex);
    for (auto& [id, stream] : m_connections)
        ::shutdown(stream->fd.get(), SHUT_RDWR);
}

std::size_t Relay::connection_count()
{
    std::lock_guard lock(m_connections_mutex);
    return m_connections.size();
}

std::size_t Relay::queued()
{
    std::lock_guard lock(m_gate_mutex);
    return m_queue.size();
}

std::uint64_t Relay::add_connection(std::shared_ptr<Stream> stream)
{
    const std::uint64_t id = m_next_connection.fetch_add(1);
    std::lock_guard lock(m_connections_mutex);
    m_connections.emplace(id, std::move(stream));
    return id;
}

void Relay::add_connection(std::uint64_t id, std::shared_ptr<Stream> stream)
{
    std::lock_guard lock(m_connections_mutex);
    m_connections.emplace(id, std::move(stream));
}

void Relay::set_page_port(std::shared_ptr<PagePort> port)
{
    std::lock_guard lock(m_port_mutex);
    m_page_port = std::move(port);
}

std::shared_ptr<PagePort> Relay::page_port()
{
    std::lock_guard lock(m_port_mutex);
    return m_page_port;
}

std::shared_ptr<Stream> Relay::connection(std::uint64_t id)
{
    std::lock_guard lock(m_connections_mutex);
    auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second;
}

void Relay::remove_connection(std::uint64_t id)
{
    {
        std::lock_guard lock(m_connections_mutex);
        m_connections.erase(id);
    }
    std::lock_guard lock(m_gate_mutex);
    std::erase_if(m_queue, [&](const RequestEvent& e) { return e.conn == id; });
}

Relay::Admission Relay::admit(RequestEvent& event)
{
    std::lock_guard lock(m_gate_mutex);
    if (m_gate_open)
        return Admission::Emit;
    if (m_queue.size() >= kGateCapacity)
        return Admission::Full;
    m_queue.push_back(std::move(event));
    return Admission::Queued;
}

void Relay::close_gate()
{
    std::lock_guard lock(m_gate_mutex);
    m_gate_open = false;
}

std::optional<std::deque<RequestEvent>> Relay::take_queued_or_open()
{
    std::deque<RequestEvent> taken;
    {
        std::lock_guard lock(m_gate_mutex);
        if (m_queue.empty()) {
            m_gate_open = true;
            return std::nullopt;
        }
        taken.swap(m_queue);
    }
    std::lock_guard lock(m_connections_mutex);
    std::erase_if(taken, [&](const RequestEvent& e) { return !m_connections.contains(e.conn); });
    return taken;
}

Handshake parse_handshake(std::string_view line)
{
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos)
        return {std::string(line), false, std::nullopt};
    const auto token = line.substr(0, blank);
    const auto rest = line.substr(blank + 1);
    if (rest == "panel")
        return {std::string(token), true, std::nullopt};
    if (rest.starts_with("panel ") && base::is_app_window_label(rest.substr(6)))
        return {std::string(token), true, std::string(rest.substr(6))};
    return {std::string(line), false, std::nullopt};
}

// Closing a socket with unread input resets the connection at once, and the reset drops whatever
// is still queued to go out. The last line is sent with an end of stream behind it, and the
// socket is closed only once the peer has acknowledged both (or 2 s have passed).
void end_after_delivery(int fd)
{
    if (::shutdown(fd, SHUT_WR) != 0)
        return;
    for (int waited_ms = 0; waited_ms < 2000; waited_ms += 2) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0)
            return;
        ::usleep(2000);
    }
}

namespace {

void hold(Stream& stream)
{
    std::unique_lock lock(stream.mutex);
    stream.released.wait(lock, [&] { return !stream.held; });
    stream.held = true;
}

bool try_hold(Stream& stream)
{
    std::lock_guard lock(stream.mutex);
    if (stream.held)
        return false;
    stream.held = true;
    return true;
}

void release(Stream& stream)
{
    {
        std::lock_guard lock(stream.mutex);
        stream.held = false;
    }
    stream.released.notify_one();
}

// Sends bytes[at..] on the held stream, advancing `at`. With MSG_DONTWAIT it stops, without an
// error, where the socket would make it wait.
std::expected<void, std::string> send_from(Stream& stream, std::string_view bytes, std::size_t& at, int flags)
{
    while (at < bytes.size()) {
        const ssize_t n = ::send(stream.fd.get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | flags);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((flags & MSG_DONTWAIT) && (errno == EAGAIN || errno == EWOULDBLOCK))
                return {};
            return std::unexpected(base::IoError::os(errno).display());
        }
        at += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<nlohmann::json, std::string> answer_of(const std::expected<void, std::string>& written)
{
    if (!written)
        return std::unexpected(written.error());
    return nlohmann::json(nullptr);
}

}

std::expected<void, std::string> write_line(Stream& stream, std::string_view line)
{
    const auto bytes = line_bytes(line);
    std::size_t at = 0;
    hold(stream);
    auto written = send_from(stream, bytes, at, 0);
    release(stream);
    return written;
}

namespace {

// The endpoint file's folder, created with its parents and made 0700 when it did not exist.
std::expected<void, std::string> ensure_folder(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return {};
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected(base::IoError::from(ec).display());
    if (::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(base::IoError::os(errno).display());
    return {};
}

void serve(std::shared_ptr<Relay> relay, base::UniqueFd socket, std::string token)
{
    // One handle for reading, one for writing.
    base::UniqueFd reading(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 3));
    if (!reading)
        return;
    auto stream = std::make_shared<Stream>();
    stream->fd = std::move(socket);

    // The handshake: one line of at most 256 bytes within the 5 s read timeout.
    timeval five {5, 0};
    ::setsockopt(reading.get(), SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
    os::LineReader reader(reading.get());
    std::string line;
    if (reader.next(line, kHandshakeLimit) != os::LineReader::Status::Line || !reader.terminated())
        return;
    if (line.size() > kHandshakeLimit || !base::is_utf8(line))
        return;

    // The token must match.
    const auto hs = parse_handshake(base::trim_end(line));
    if (!base::token_matches(hs.token, token))
        return;

    // From now on reads wait for ever; a write gives up after 10 s.
    timeval none {0, 0}, ten {10, 0};
    ::setsockopt(reading.get(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    ::setsockopt(stream->fd.get(), SOL_SOCKET, SO_SNDTIMEO, &ten, sizeof ten);
    // Lines go out as they are written: a reply never waits for the bridge to acknowledge the one before.
    int on = 1;
    ::setsockopt(stream->fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // The chat this window holds now, fixed for the connection.
    std::optional<std::string> chat;
    if (hs.window) {
        if (auto agents = relay->agents())
            chat = agents->chat_of(*hs.window);
    }

    // The page reads it itself when it can; otherwise it is registered here, where replies can reach it.
    const std::uint64_t id = relay->reserve_connection();
    if (auto port = relay->page_port()) {
        HandedConnection handed {id, stream->fd.get(), hs.panel, hs.window, chat, std::string(reader.buffered())};
        switch (port->hand(handed)) {
        case PagePort::Handed::Taken:
            return;
        case PagePort::Handed::Failed:
            ::shutdown(stream->fd.get(), SHUT_RDWR);
            return;
        case PagePort::Handed::NotThere:
            break;
        }
    }
    relay->add_connection(id, std::move(stream));

    // Each request line goes out, is queued behind the closed gate, or is refused when the queue is full.
    const auto sink = relay->sink();
    for (;;) {
        if (reader.next(line, kLineLimit) != os::LineReader::Status::Line)
            break;
        if (line.size() > kLineLimit) {
            // Reading stops here: the rest of the line is never held.
            if (auto writer = relay->connection(id)) {
                if (write_line(*writer, too_long_reply()))
                    end_after_delivery(reading.get());
            }
            break;
        }
        if (!base::is_utf8(line))
            break;
        if (base::trim(line).empty())
            continue;
        RequestEvent event {id, line, hs.panel, hs.window, chat};
        const auto admission = relay->admit(event);
        if (admission == Relay::Admission::Emit) {
            if (sink)
                sink->emit_to_app_pages("mcp-request", event.to_json());
        } else if (admission == Relay::Admission::Full) {
            if (auto answer = error_reply(line, kStartingMessage)) {
                if (auto writer = relay->connection(id))
                    (void)write_line(*writer, *answer);
            }
        }
    }

    // The connection ended: forget it and its queued requests.
    reading.reset();
    relay->remove_connection(id);
}

}

std::expected<std::shared_ptr<Relay>, std::string> init(
    std::shared_ptr<agent::EventSink> sink, std::weak_ptr<agent::Agents> agents, const fs::path& data_dir)
{
    auto relay = std::make_shared<Relay>(std::move(sink), std::move(agents));

    base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return std::unexpected(base::IoError::os(errno).display());
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0)
        return std::unexpected(base::IoError::os(errno).display());
    socklen_t len = sizeof addr;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return std::unexpected(base::IoError::os(errno).display());
    relay->m_port = ntohs(addr.sin_port);

    const auto token = base::random_token();

    const fs::path& folder = data_dir;
    const auto file = folder / kEndpointFileName;
    if (auto ok = ensure_folder(folder); !ok)
        return std::unexpected(ok.error());

    ordered_json content;
    content["port"] = relay->m_port;
    content["token"] = token;
    if (auto ok = atomic::write_with(file, content.dump(), atomic::WriteMode::Private); !ok)
        return std::unexpected(ok.error().display());
    {
        std::lock_guard lock(relay->m_endpoint_mutex);
        relay->m_endpoint = file;
    }

    relay->m_listener = listener.get();
    try {
        std::thread([relay, listener = std::make_shared<base::UniqueFd>(std::move(listener)), token,
                        stopping = relay->m_stopping] {
            for (;;) {
                const int fd = ::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (stopping->load()) {
                    if (fd >= 0)
                        ::close(fd);
                    break;
                }
                if (fd < 0)
                    continue; // a failed accept is skipped
                try {
                    std::thread(serve, relay, base::UniqueFd(fd), token).detach();
                } catch (const std::system_error&) {
                    break; // no thread for a connection: the accept thread stops
                }
            }
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return relay;
}

void page_loading(Relay& relay)
{
    relay.close_gate();
}

std::expected<nlohmann::json, std::string> mcp_ready(Relay& relay)
{
    // The gate opens only once the queue is empty: requests that arrive while the queued ones
    // are being emitted join the queue and go out after them. Opening first would let a
    // connection thread emit its newest line before its older queued ones.
    const auto sink = relay.sink();
    while (auto taken = relay.take_queued_or_open()) {
        if (sink)
            for (const auto& e : *taken)
                sink->emit_to_app_pages("mcp-request", e.to_json());
    }
    return nlohmann::json(nullptr);
}

void start_reply(Relay& relay, std::uint64_t conn, std::string_view line, const WaitOn& wait_on, ReplyDone done)
{
    const auto stream = relay.connection(conn);
    if (!stream) {
        done(std::unexpected(std::string("closed")));
        return;
    }
    auto bytes = line_bytes(line);
    if (!try_hold(*stream)) {
        // Another line is going out: wait for it elsewhere.
        wait_on([stream, bytes = std::move(bytes), done = std::move(done)]() mutable {
            std::size_t at = 0;
            hold(*stream);
            auto written = send_from(*stream, bytes, at, 0);
            release(*stream);
            done(answer_of(written));
        });
        return;
    }
    std::size_t at = 0;
    auto written = send_from(*stream, bytes, at, MSG_DONTWAIT);
    if (!written || at == bytes.size()) {
        release(*stream);
        done(answer_of(written));
        return;
    }
    // The bridge reads slowly: the rest of the line is written elsewhere, which keeps holding the
    // stream so that no other line comes in between.
    wait_on([stream, bytes = std::move(bytes), at, done = std::move(done)]() mutable {
        auto rest = send_from(*stream, bytes, at, 0);
        release(*stream);
        done(answer_of(rest));
    });
}

std::expected<nlohmann::json, std::string> mcp_reply(Relay& relay, std::uint64_t conn, std::string_view line)
{
    std::expected<nlohmann::json, std::string> out;
    start_reply(
        relay, conn, line, [](std::move_only_function<void()> task) { task(); },
        [&out](std::expected<nlohmann::json, std::string> answer) { out = std::move(answer); });
    return out;
}

}
