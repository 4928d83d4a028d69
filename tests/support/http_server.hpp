#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for GUI tests: one answer per connection, every
// request's path recorded in order. The route runs on the server's connection threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varzo_test {

struct HttpResponse {
    int status {200};
    std::string type {"text/html; charset=utf-8"};
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool hang {false}; // never answers (the connection stays open until the server stops)
};

class HttpServer {
public:
    using Route = std::function<HttpResponse(const std::string& path)>;
    explicit HttpServer(Route route);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path
    [[nodiscard]] std::string url(const std::string& path = "/") const;
    [[nodiscard]] std::vector<std::string> requests() const;
    // Waits until a request for `path` came; false after `limit`.
    bool wait_for(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    void serve(int fd);

    Route m_route;
    int m_listener {-1};
    int m_stop[2] {-1, -1};
    std::uint16_t m_port {0};
    std::thread m_accept;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_connections;
};

}
