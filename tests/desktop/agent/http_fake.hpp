/*
 * Lets a test script a server's answers with a function and check afterwards what the client sent.
 * Connections are served one at a time on the server's thread, which also runs the handler, so
 * whatever the handler captures must outlive the object and a slow handler delays the next client.
 * A request is recorded before it is answered, so a client that has its answer will find its
 * request in the list.
 */
#pragma once
// A loopback HTTP server for tests: one thread accepts, reads each request (head and a
// Content-Length body), records it and writes what the handler answers, then closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varzo_test {

class HttpFake {
public:
    struct Request {
        std::string raw; // as received
        std::string method;
        std::string path;
        std::string body;
    };
    // The answer's raw bytes; an empty answer closes without a byte, `hold` keeps the
    // connection open after the bytes until the server stops.
    struct Answer {
        std::string bytes;
        bool hold {false};
    };
    using Handler = std::function<Answer(const Request&)>;

    explicit HttpFake(Handler handler)
        : m_handler(std::move(handler))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The port was left at 0, so the system picked a free one; this reads back which.
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_fd, 16);
        m_thread = std::thread([this] { serve(); });
    }
    ~HttpFake()
    {
        // The thread notices the flag at its next poll, within 50 ms when idle. It must be joined
        // before the sockets are closed, because until then it still uses them and the list of
        // held connections.
        m_stop = true;
        m_thread.join();
        for (int fd : m_held)
            ::close(fd);
        ::close(m_fd);
    }
    HttpFake(const HttpFake&) = delete;
    HttpFake& operator=(const HttpFake&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] std::vector<Request> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // A complete answer with Content-Length (or the raw head and body when `raw_head` is given).
    static Answer reply(int status, const std::string& body, const std::string& type = "application/json")
    {
        return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
    }

private:
    void serve()
    {
        while (!m_stop) {
            // The short timeout lets the loop look at the stop flag even when no client connects.
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            Request r = read_request(c);
            {
                // The lock ends before the handler runs, so a handler may call requests() without
                // a deadlock.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(r);
            }
            const auto answer = m_handler(r);
            std::string_view rest = answer.bytes;
            while (!rest.empty()) {
                // A send may take only part of the bytes, hence the loop. With MSG_NOSIGNAL a
                // client that has gone away causes an error here instead of a SIGPIPE that would
                // end the test process.
                const ssize_t n = ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            if (answer.hold)
                m_held.push_back(c);
            else
                ::close(c);
        }
    }
    static Request read_request(int c)
    {
        Request r;
        char buf[4096];
        std::size_t head_end = std::string::npos;
        std::size_t want = 0;
        for (;;) {
            pollfd p {c, POLLIN, 0};
            // A client silent for two seconds ends the read, and what has arrived so far is
            // recorded as the request.
            if (::poll(&p, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            r.raw.append(buf, static_cast<std::size_t>(n));
            // The search covers all the bytes received, so a blank line split between two reads is
            // still found.
            if (head_end == std::string::npos && (head_end = r.raw.find("\r\n\r\n")) != std::string::npos) {
                const auto at = r.raw.find("Content-Length: ");
                // 16 is the length of "Content-Length: ". The match is case-sensitive, and without
                // the header the body counts as empty.
                want = at == std::string::npos ? 0 : std::stoul(r.raw.substr(at + 16));
            }
            // The 4 is the blank line's "\r\n\r\n": with it at offset 100 and a body of 23 bytes,
            // reading stops at 127.
            if (head_end != std::string::npos && r.raw.size() >= head_end + 4 + want)
                break;
        }
        const auto sp1 = r.raw.find(' ');
        const auto sp2 = r.raw.find(' ', sp1 + 1);
        // "GET /a?b=1 HTTP/1.1" gives "GET" and "/a?b=1", so the path keeps its query. With fewer
        // than two spaces both fields stay empty.
        if (sp1 != std::string::npos && sp2 != std::string::npos) {
            r.method = r.raw.substr(0, sp1);
            r.path = r.raw.substr(sp1 + 1, sp2 - sp1 - 1);
        }
        if (head_end != std::string::npos)
            r.body = r.raw.substr(head_end + 4);
        return r;
    }

    Handler m_handler;
    int m_fd {-1};
    std::uint16_t m_port {0};
    std::atomic<bool> m_stop {false};
    std::mutex m_mutex;
    std::vector<Request> m_requests;
    // Needs no lock: the server thread alone adds to it, and the destructor reads it after the
    // join.
    std::vector<int> m_held;
    std::thread m_thread;
};

}
