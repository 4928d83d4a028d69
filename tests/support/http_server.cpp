/*
 * Serves canned answers over loopback sockets, with one thread accepting and one more for each
 * connection. A connection thread reads the request head, records the path under m_lock, wakes
 * wait_for callers, then asks the route for the answer and writes it. The pipe m_stop ends it all:
 * the destructor writes one byte that nobody reads, so the read end stays readable and wakes every
 * poll that watches it.
 */
#include "support/http_server.hpp"

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varzo_test {

namespace {

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    // HTTP/1.1 clients act on the number, so other codes get a filler phrase.
    default:
        return "Status";
    }
}

void write_all(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a client that left early into an error return; a SIGPIPE would end
        // the test process. send may take only part of the data, hence the loop.
        auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

}

HttpServer::HttpServer(Route route)
    : m_route(std::move(route))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listener, 64);
    // The port was left at 0 for bind, so the kernel picked a free one; getsockname reads it back
    // for url().
    socklen_t len = sizeof addr;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    (void)::pipe2(m_stop, O_CLOEXEC);
    m_accept = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard guard(m_lock);
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    });
}

HttpServer::~HttpServer()
{
    if (m_stop[1] >= 0)
        (void)::write(m_stop[1], "x", 1);
    // The accept thread goes first, so that no connection is added once the list is taken.
    m_accept.join();
    std::vector<std::thread> connections;
    {
        // The list is moved out and joined without m_lock, because serve() needs that lock to
        // record its request; joining under it could deadlock.
        std::lock_guard guard(m_lock);
        connections = std::move(m_connections);
    }
    for (auto& t : connections)
        t.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

std::string HttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> HttpServer::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

bool HttpServer::wait_for(const std::string& path, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(m_lock);
    // The list is searched before any waiting and is never cleared, so a request that came earlier
    // counts too. The match is exact, query string included.
    return m_changed.wait_for(guard, limit, [&] { return std::ranges::find(m_requests, path) != m_requests.end(); });
}

void HttpServer::serve(int fd)
{
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // The 10 s limit holds for each wait, not for the whole head.
        if (::poll(p, 2, 10000) <= 0 || (p[1].revents & POLLIN))
            break;
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        head.append(buf, std::size_t(n));
    }
    auto first = head.substr(0, head.find("\r\n"));
    auto a = first.find(' '), b = first.rfind(' ');
    // The path lies between the first and last space: "GET /a HTTP/1.1" has them at 3 and 6, which
    // gives "/a". With fewer than two spaces it is "/".
    std::string path = a != std::string::npos && b > a ? first.substr(a + 1, b - a - 1) : "/";
    {
        std::lock_guard guard(m_lock);
        // Recorded before the route runs, so wait_for can return while the answer is still pending
        // or hangs.
        m_requests.push_back(path);
    }
    m_changed.notify_all();
    auto response = m_route(path);
    if (response.hang) {
        pollfd p {m_stop[0], POLLIN, 0};
        (void)::poll(&p, 1, -1);
        ::close(fd);
        return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.type + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [k, v] : response.headers)
        out += k + ": " + v + "\r\n";
    out += "\r\n" + response.body;
    write_all(fd, out);
    ::shutdown(fd, SHUT_WR);
    for (;;) { // let the client close first, so it reads the whole answer
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0 || ::recv(fd, buf, sizeof buf, 0) <= 0)
            break;
    }
    ::close(fd);
}

}
