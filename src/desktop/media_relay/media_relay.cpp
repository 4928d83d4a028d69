/*
 * Serves workspace media over loopback HTTP, one answer per connection. `MediaRelay` starts a
 * `LoopbackServer` on first use; its accept thread gives each socket a detached thread, which
 * reads the head and passes media requests to `serve`. There `answer` checks method, headers and
 * token before `media::respond` is asked, and `answer_media` writes the result. `Shared` is filled
 * before the accept thread starts and is kept alive by each thread that uses it. Two counters
 * limit the load: `connections` while heads are read, `in_flight` while answers are written.
 */
#include "desktop/media_relay/media_relay.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/run_token.hpp"
#include "base/unique_fd.hpp"
#include "desktop/media/media.hpp"
#include "desktop/os/process.hpp"

namespace app_lib::desktop::media_relay {

// The function-local static gives the whole process one counter, so the media limit holds across
// servers, not for each one.
std::atomic<int>& in_flight()
{
    static std::atomic<int> count {0};
    return count;
}

namespace {

std::string_view reason(int code)
{
    switch (code) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

// False when the write failed (the peer went away, or the 30 s write time-out passed); the
// failure is otherwise ignored: the connection is closed all the same.
bool send_all(int fd, std::string_view bytes)
{
    // `send` may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
    // closed peer into an error return; without it SIGPIPE would end the process.
    while (!bytes.empty()) {
        const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Sends `length` bytes of a file from `first` on, a piece at a time: a long video plays from
// its first byte to its last through one answer, holding one piece in memory.
void send_file(int fd, int file, std::uint64_t first, std::uint64_t length)
{
    std::vector<char> piece(256 * 1024);
    // A `length` of 600,000 goes out as pieces of 262,144, 262,144 and 75,712 bytes. `pread` is
    // given its offset each time, so the descriptor's own position plays no part.
    for (std::uint64_t done = 0; done < length;) {
        const auto n = ::pread(
            file, piece.data(), std::min<std::uint64_t>(piece.size(), length - done), static_cast<off_t>(first + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero from `pread` means the file now ends before the promised length; leaving here keeps
        // the loop from spinning.
        if (n <= 0 || !send_all(fd, std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
            return; // the head is out: a short body is all that can still be told
        }
        done += static_cast<std::uint64_t>(n);
    }
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A bodiless relay answer.
std::string plain_head(int code, std::string_view extra = {})
{
    // `extra` is one complete header line without its line end, which is added here.
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", code, reason(code));
    if (!extra.empty()) {
        head += extra;
        head += "\r\n";
    }
    head += "Content-Length: 0\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    return head;
}

void answer_media(int fd, const media::Answer& answer, bool head_only)
{
    // An answer without headers, as `media::status` makes them, still needs a Content-Length, so
    // it gets the relay's plain head.
    if (answer.headers.empty()) {
        send_all(fd, plain_head(answer.status));
        return;
    }
    // The value is taken from the first header whatever its name, so a 416 from `media` must keep
    // Content-Range in front.
    if (answer.status == 416) {
        send_all(fd, plain_head(416, "Content-Range: " + answer.headers.front().second));
        return;
    }
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", answer.status, reason(answer.status));
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    // HEAD gets the same head as GET, Content-Length included, and stops before the body.
    if (!send_all(fd, head) || head_only) {
        return;
    }
    // The byte count is read back from the Content-Length header already sent, so head and body
    // agree on a range: the file itself may be longer.
    if (answer.file) {
        const auto length = std::find_if(
            answer.headers.begin(), answer.headers.end(), [](const auto& h) { return h.first == "Content-Length"; });
        send_file(
            fd, answer.file.get(), answer.file_first, length == answer.headers.end() ? 0 : std::stoull(length->second));
        return;
    }
    send_all(fd, std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
}

// The answer of one media request after the relay's own checks.
void answer(int fd, std::string_view head, std::uint16_t port, const MediaContext& context)
{
    std::vector<std::string_view> lines;
    // `<=` yields at least one line even for an empty head, so `lines.front()` is valid. "GET
    // /a\r\nHost: x\r\n" gives "GET /a", "Host: x" and an empty line, which ends the header loop
    // below.
    for (std::size_t i = 0; i <= head.size();) {
        auto j = head.find("\r\n", i);
        if (j == std::string_view::npos) {
            j = head.size();
        }
        lines.push_back(head.substr(i, j - i));
        i = j + 2;
    }
    const auto request_line = lines.front();
    const auto method = request_line.substr(0, request_line.find(' '));
    if (method != "GET" && method != "HEAD") {
        send_all(fd, plain_head(405));
        return;
    }
    // Stays false when no Host header comes, so such a request is refused like one with a wrong
    // Host.
    bool host_ok = false;
    std::vector<std::pair<std::string, std::string>> headers;
    // The comparison is on exact text: "localhost" with the right port is refused too.
    const auto expected_host = fmt::format("127.0.0.1:{}", port);
    for (std::size_t k = 1; k < lines.size() && !lines[k].empty(); ++k) {
        const auto colon = lines[k].find(':');
        if (colon == std::string_view::npos) {
            send_all(fd, plain_head(400));
            return;
        }
        std::string name(trim(lines[k].substr(0, colon)));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const auto value = trim(lines[k].substr(colon + 1));
        // Its mere presence refuses the request, whatever the value, before the token is looked
        // at.
        if (name == "origin") {
            send_all(fd, plain_head(403));
            return;
        }
        if (name == "host") {
            host_ok = value == expected_host;
        }
        headers.emplace_back(std::move(name), std::string(value));
    }
    if (!host_ok) {
        send_all(fd, plain_head(403));
        return;
    }
    // The target is cut at the second blank and then at '?', so a query never reaches
    // `media::respond`. Without a blank it stays empty and ends in the 404 below.
    std::string_view target;
    if (const auto sp = request_line.find(' '); sp != std::string_view::npos) {
        target = request_line.substr(sp + 1);
        target = target.substr(0, target.find(' '));
        target = target.substr(0, target.find('?'));
    }
    if (target.size() < 7 || !target.starts_with("/media/")) {
        send_all(fd, plain_head(404));
        return;
    }
    // "/media/<token>/<encoded target>": nothing is served without this run's token.
    auto rest = target.substr(7);
    // For "/media/abc/a%20b.mp4", `rest` is "abc/a%20b.mp4", the token "abc" and the path passed
    // on "/a%20b.mp4": the slash stays, since `Request::path` begins with one. The target is still
    // percent-encoded here.
    const auto slash = rest.find('/');
    // The empty-token test keeps a context without a token from matching an address like
    // "/media//x".
    if (slash == std::string_view::npos || context.token.empty() ||
        !base::token_matches(rest.substr(0, slash), context.token) || context.states == nullptr) {
        send_all(fd, plain_head(403));
        return;
    }
    // `streams` is true because `answer_media` can send from an open file, so long media need not
    // fit in one buffer.
    media::Request request {"", std::string(method), std::string(rest.substr(slash)), std::move(headers), true};
    answer_media(fd, media::respond(*context.states, request), method == "HEAD");
}

}

bool is_media_request(std::string_view head)
{
    const auto first = head.find(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    auto target = head.substr(first + 1);
    // Cutting at the line end as well keeps the search out of the header lines when the request
    // line has no second blank.
    target = target.substr(0, std::min(target.find(' '), target.find("\r\n")));
    return target.size() >= 7 && target.starts_with("/media/");
}

void serve(int fd, std::string_view head, std::uint16_t port, const MediaContext& context)
{
    // Owns the descriptor from the first statement, so it is closed even if answering throws.
    base::UniqueFd owned(fd);
    // Limits each blocking `send`, not the whole answer: a long video may take far longer as long
    // as the peer keeps reading.
    const timeval timeout {static_cast<time_t>(kWriteTimeout.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // `fetch_add` returns the count before this request, so with eight in flight the ninth sees 8
    // and gets the 503. Refused requests are counted too, which is why the decrement below is
    // unconditional.
    if (in_flight().fetch_add(1) >= kMediaLimit) {
        send_all(fd, plain_head(503, "Retry-After: 1"));
    } else {
        answer(fd, head, port, context);
    }
    ::shutdown(fd, SHUT_RDWR);
    // Closed before the count drops, so a slot is free only once its socket is gone.
    owned.reset();
    in_flight().fetch_sub(1);
}

// Held through `shared_ptr` by the server, the accept thread and each connection thread, so a
// connection can outlive the `LoopbackServer`. The registry behind `context.states` is only
// pointed to and must outlive them all.
struct LoopbackServer::Shared {
    MediaContext context;
    base::UniqueFd listener;
    base::UniqueFd wake_read;
    base::UniqueFd wake_write;
    std::uint16_t port {0};
    // Sockets whose head is still being read; those being answered are counted by `in_flight`
    // instead.
    std::atomic<int> connections {0};
    std::thread accept_thread;
};

namespace {

// Reads the head up to the empty line, within 5 s and 16 KiB; none when it does not come.
std::optional<std::string> read_head(int fd)
{
    const timeval timeout {static_cast<time_t>(kReadTimeout.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The socket time-out limits a single `recv`; this deadline stops a peer that keeps sending a
    // few bytes at a time.
    const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
    std::string head;
    char buffer[4096];
    while (head.size() < kHeadLimit) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        const auto n = ::recv(fd, buffer, std::min(sizeof buffer, kHeadLimit - head.size()), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        head.append(buffer, static_cast<std::size_t>(n));
        // The whole head is searched each time, since the empty line may be split between two
        // reads.
        if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
            // Keeps the last header's line end and drops the empty line with anything after it.
            head.resize(end + 2);
            return head;
        }
    }
    return std::nullopt;
}

void connection(std::shared_ptr<LoopbackServer::Shared> shared, int fd)
{
    base::UniqueFd owned(fd);
    auto head = read_head(fd);
    // Released before answering, so long playbacks do not keep new connections from being read.
    shared->connections.fetch_sub(1); // the reading slot ends here
    if (!head) {
        return;
    }
    if (is_media_request(*head)) {
        // `release` gives the descriptor to `serve`; keeping it here as well would close it twice.
        serve(owned.release(), *head, shared->port, shared->context);
        return;
    }
    send_all(fd, plain_head(404));
    ::shutdown(fd, SHUT_RDWR);
}

void accept_loop(std::shared_ptr<LoopbackServer::Shared> shared)
{
    for (;;) {
        // Waits without a time-out on both descriptors; the pipe is what lets `stop` end this
        // wait.
        pollfd fds[2] = {{shared->listener.get(), POLLIN, 0}, {shared->wake_read.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(shared->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Counted before the thread exists, so a burst cannot pass the limit. `connection` gives
        // the slot back; a refused socket gives it back here and is closed without an answer.
        if (shared->connections.fetch_add(1) >= kConnectionLimit) {
            shared->connections.fetch_sub(1);
            ::close(fd);
            continue;
        }
        // Detached, so nobody joins it; its own copy of `shared` keeps the context valid until it
        // ends.
        std::thread(connection, shared, fd).detach();
    }
}

}

auto LoopbackServer::start(MediaContext context) -> std::expected<std::unique_ptr<LoopbackServer>, std::string>
{
    auto shared = std::make_shared<Shared>();
    shared->context = std::move(context);
    shared->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!shared->listener) {
        return std::unexpected(os::os_error_text(errno));
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; `getsockname` then writes the chosen port into `address`.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(shared->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(shared->listener.get(), 64) != 0 ||
        ::getsockname(shared->listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // The early returns need no clean-up, as `UniqueFd` closes what was opened.
        return std::unexpected(os::os_error_text(errno));
    }
    shared->port = ntohs(address.sin_port);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return std::unexpected(os::os_error_text(errno));
    }
    shared->wake_read.reset(pipe_fds[0]);
    shared->wake_write.reset(pipe_fds[1]);
    // Started last: the thread reads the port, context and descriptors without a lock, so they
    // must be set by now.
    shared->accept_thread = std::thread(accept_loop, shared);
    return std::make_unique<LoopbackServer>(std::move(shared));
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

std::uint16_t LoopbackServer::port() const
{
    return m_shared->port;
}

std::string LoopbackServer::media_base() const
{
    return fmt::format("http://127.0.0.1:{}/media/{}/", m_shared->port, m_shared->context.token);
}

void LoopbackServer::stop()
{
    // A joined thread is no longer joinable, so a second call, such as the destructor's after an
    // explicit `stop`, does nothing.
    if (!m_shared || !m_shared->accept_thread.joinable()) {
        return;
    }
    const char byte = 0;
    // The byte's value is irrelevant: any readable data on the pipe ends `accept_loop`.
    [[maybe_unused]] const auto n = ::write(m_shared->wake_write.get(), &byte, 1);
    m_shared->accept_thread.join();
    // Closed only after the join, because the accept thread polls this descriptor until it
    // returns.
    m_shared->listener.reset();
}

auto MediaRelay::media_base() -> std::expected<std::string, std::string>
{
    // Held through the start, so two first calls at once cannot create two servers with different
    // tokens.
    std::lock_guard lock(m_mutex);
    if (!m_server) {
        auto started = LoopbackServer::start(MediaContext {base::random_token(), &m_states});
        if (!started) {
            // `m_server` stays empty on failure, so the next call tries again.
            return std::unexpected(started.error());
        }
        m_server = std::move(*started);
    }
    return m_server->media_base();
}

std::optional<std::uint16_t> MediaRelay::running_port()
{
    std::lock_guard lock(m_mutex);
    if (!m_server) {
        return std::nullopt;
    }
    return m_server->port();
}

}
