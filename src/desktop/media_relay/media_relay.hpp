#pragma once
// The loopback media relay: a small HTTP/1.1 server on 127.0.0.1 (port chosen by the system)
// through which the web view's media elements fetch workspace media, since WebKitGTK plays no
// <audio>/<video> from a custom scheme. Every media address carries a per-run secret token;
// requests without it, with an Origin header or with another Host are refused.
//
// Threads: one accept thread and one short-lived thread per connection; `MediaRelay` is safe
// from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/state.hpp"

namespace app_lib::desktop::media_relay {

inline constexpr int kConnectionLimit = 8;
inline constexpr int kMediaLimit = 8;
inline constexpr std::size_t kHeadLimit = 16 * 1024;
inline constexpr std::chrono::seconds kReadTimeout {5};
inline constexpr std::chrono::seconds kWriteTimeout {30};

// Relay media requests in flight, across all connections (`MEDIA`).
[[nodiscard]] std::atomic<int>& in_flight();

// The request target (between the head's first and second blank) begins with "/media/".
[[nodiscard]] bool is_media_request(std::string_view head);

struct MediaContext {
    std::string token; // the per-run secret in the media path
    const framework::StateRegistry* states {nullptr}; // `VaultState` and `Opened`
};

// Writes one answer for a media request and closes the connection (`fd` is taken over).
void serve(int fd, std::string_view head, std::uint16_t port, const MediaContext& context);

// The server loop: at most 8 connections being read, 5 s to read a head of at most 16 KiB.
class LoopbackServer {
public:
    [[nodiscard]] static auto start(MediaContext context)
        -> std::expected<std::unique_ptr<LoopbackServer>, std::string>;
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    // "http://127.0.0.1:<port>/media/<token>/": a media address is this + the encoded target.
    [[nodiscard]] std::string media_base() const;
    // Stops accepting and joins the accept thread; connections in progress finish on their own.
    void stop();

    struct Shared;
    explicit LoopbackServer(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    { }

private:
    std::shared_ptr<Shared> m_shared;
};

// The shared state behind the `media_relay` command: the server, started on first use.
class MediaRelay {
public:
    explicit MediaRelay(const framework::StateRegistry& states)
        : m_states(states)
    { }
    // The media base address, starting the server if it is not running; its error text.
    [[nodiscard]] auto media_base() -> std::expected<std::string, std::string>;
    // The server's port while it listens; none before its first use. Never starts it.
    [[nodiscard]] std::optional<std::uint16_t> running_port();

private:
    const framework::StateRegistry& m_states;
    std::mutex m_mutex;
    std::unique_ptr<LoopbackServer> m_server;
};

}
