/*
 * Starts a LoopbackServer and talks to it over plain sockets, so the tests see the exact bytes of
 * status line, headers and body. get() puts together a request with the Host header the server
 * insists on, and exchange() sends it and collects the answer until the connection closes. The
 * token travels in the path. Files and ranges are expected at full length here, without the cap
 * that media::respond applies, and further tests cover refusals, the limit on requests in flight
 * and the recognition of media requests.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/media_relay/media_relay.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/workspace/transfer_fixture.hpp"

namespace relay = app_lib::desktop::media_relay;
using varzo_test::write_file;

namespace {

// Sends `request` and reads until the server closes.
std::string exchange(std::uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "connect failed";
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buffer[65536];
    for (;;) {
        // One call may return just a piece of the answer, hence the loop. Zero means the server
        // has closed and a negative value is an error; either way the bytes received so far are
        // returned, so a truncated answer fails in the comparison.
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string status_line(const std::string& answer)
{
    // Without a line break find() gives npos and the whole text is returned, so "connect failed"
    // shows up unchanged in a failed check.
    return answer.substr(0, answer.find("\r\n"));
}

struct Relay : ::testing::Test {
    varzo_test::Workspace w;
    app_lib::framework::StateRegistry states;
    // Declared after states and therefore destroyed before it: the server was given the registry's
    // address and must not outlive it.
    std::unique_ptr<relay::LoopbackServer> server;
    std::string token = "0123456789abcdef0123456789abcdef";

    void SetUp() override
    {
        // The states and the sample file are in place before the server starts, so that the first
        // request already finds them.
        states.manage(std::make_shared<app_lib::desktop::vault::VaultState>(
            w.dir / "d.json", varzo_test::Workspace::config(w.root)));
        states.manage(std::make_shared<app_lib::desktop::opened::Opened>());
        write_file(w.root / "a.wav", std::string(1000, 'w'));
        auto started = relay::LoopbackServer::start({token, &states});
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }
    // The address has to be written as numbers; the same port under the name localhost is refused.
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    std::string get(const std::string& target, const std::string& extra = "", const std::string& method = "GET")
    {
        // Each line in extra must bring its own line break, since the final one here ends the
        // header block.
        return exchange(
            server->port(), method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n");
    }
};

TEST_F(Relay, ServesMediaWithTheSchemesRules)
{
    EXPECT_EQ(server->media_base(), "http://" + host() + "/media/" + token + "/");
    auto answer = get("/media/" + token + "/a.wav", "Range: bytes=-500\r\n");
    // The added 4 takes in the blank line. Comparing the whole head also fixes the order: the
    // media headers first, then the two the relay adds.
    EXPECT_EQ(answer.substr(0, answer.find("\r\n\r\n") + 4),
        "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/wav\r\nAccept-Ranges: bytes\r\n"
        "Content-Length: 500\r\nX-Content-Type-Options: nosniff\r\nContent-Range: bytes 500-999/1000\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), std::string(500, 'w'));
    // The query is not part of the file name, so the file is still found.
    auto head = get("/media/" + token + "/a.wav?x=1", "", "HEAD");
    EXPECT_EQ(status_line(head), "HTTP/1.1 200 OK");
    EXPECT_TRUE(head.ends_with("\r\n\r\n"));
    EXPECT_EQ(status_line(get("/media/" + token + "/missing.wav")), "HTTP/1.1 404 Not Found");
    auto unsatisfiable = get("/media/" + token + "/a.wav", "Range: bytes=5000-\r\n");
    EXPECT_NE(
        unsatisfiable.find("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n"), std::string::npos);
}

// WebKit's media player takes the length of its first answer (asked without a Range) for the
// length of the media, and does not ask again after a range shorter than it asked for: the
// relay streams whole files and whole ranges, however long.
TEST_F(Relay, WholeFilesAndWholeRangesAreStreamed)
{
    // The extra 7 bytes make the last block a partial one for any even block size.
    std::string content(10 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, which divides no power of two, so a lost or swapped 64
    // KiB block would change the content.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 131 % 251);
    write_file(w.root / "long.webm", content);
    const auto media = "/media/" + token + "/long.webm";
    const auto split = [](const std::string& answer) {
        const auto end = answer.find("\r\n\r\n");
        return std::pair {answer.substr(0, end + 4), answer.substr(end + 4)};
    };
    // No range, an unknown unit and a value with a control character all get the whole file with
    // status 200.
    for (const std::string extra : {"", "Range: items=0-\r\n", "Range: bytes=0-\x01\r\n"}) {
        const auto [head, body] = split(get(media, extra));
        EXPECT_EQ(head,
            "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nAccept-Ranges: bytes\r\nContent-Length: 10485767\r\n"
            "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n")
            << extra;
        // A plain truth check keeps ten megabytes of binary data out of the failure message.
        EXPECT_TRUE(body == content) << extra << ": " << body.size() << " bytes";
    }
    // Ends are inclusive. The last 6000000 of 10485767 bytes start at 4485767, and an end past the
    // file is pulled back to 10485766, which leaves 767 bytes for the last case.
    struct Case {
        std::string range;
        std::uint64_t first, last;
    } const cases[] = {
        {"bytes=0-", 0, 10485766},
        {"bytes=1000000-", 1000000, 10485766},
        {"bytes=5-9000000", 5, 9000000},
        {"bytes=-6000000", 4485767, 10485766},
        {"bytes=10485000-99999999", 10485000, 10485766},
    };
    for (const auto& c : cases) {
        const auto [head, body] = split(get(media, "Range: " + c.range + "\r\n"));
        EXPECT_NE(head.find("206 Partial Content"), std::string::npos) << c.range;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(c.last - c.first + 1) + "\r\n"), std::string::npos)
            << c.range;
        EXPECT_NE(head.find(fmt::format("Content-Range: bytes {}-{}/10485767\r\n", c.first, c.last)), std::string::npos)
            << c.range;
        EXPECT_TRUE(body == content.substr(c.first, c.last - c.first + 1)) << c.range << ": " << body.size();
    }
    // The start equals the length, one past the last byte.
    EXPECT_EQ(status_line(get(media, "Range: bytes=10485767-\r\n")), "HTTP/1.1 416 Range Not Satisfiable");
}

TEST_F(Relay, RefusesWhatLacksTheTokenTheHostOrComesWithAnOrigin)
{
    const auto media = "/media/" + token + "/a.wav";
    struct Case {
        std::string request;
        std::string status;
    };
    // Apart from the malformed line, the 403 cases each spoil one thing: the token is absent or
    // wrong, an Origin is present even as "null", or the Host is different or absent. The request
    // with the broken line has no Host either, yet gets 400, so syntax is judged before the host.
    // With a good token and Host, the wrong method gives 405.
    const Case cases[] = {
        {"GET /media/a.wav HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"GET /media/ffffffffffffffffffffffffffffffff/a.wav HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
            "HTTP/1.1 403 Forbidden"},
        {"GET " + media + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: null\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"GET " + media + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server->port()) + "\r\n\r\n",
            "HTTP/1.1 403 Forbidden"},
        {"GET " + media + " HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"POST " + media + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET " + media + " HTTP/1.1\r\nbroken line\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /youtube HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", "HTTP/1.1 404 Not Found"},
    };
    // These go through exchange() because get() would add a valid Host by itself.
    for (const auto& c : cases) {
        EXPECT_EQ(status_line(exchange(server->port(), c.request)), c.status) << c.request;
    }
}

TEST_F(Relay, NinthRequestInFlightIsTurnedAway)
{
    // Raising the counter by the limit stands for that many open requests without holding real
    // connections. It is lowered before the checks, since the counter lives outside the server
    // object and would otherwise affect later requests.
    relay::in_flight().fetch_add(relay::kMediaLimit);
    auto answer = get("/media/" + token + "/a.wav");
    relay::in_flight().fetch_sub(relay::kMediaLimit);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(answer.find("\r\nRetry-After: 1\r\nContent-Length: 0\r\n"), std::string::npos);
    // Service resumes once the count is down. The wait that follows lasts at most 500 times 10 ms,
    // about five seconds, and does not fail the test when it runs out.
    EXPECT_EQ(status_line(get("/media/" + token + "/a.wav")), "HTTP/1.1 200 OK");
    // the server thread counts a request out after closing it, just after the client has read the answer
    for (int i = 0; i < 500 && relay::in_flight().load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(RelayHead, MediaRequests)
{
    EXPECT_TRUE(relay::is_media_request("GET /media/x HTTP/1.1\r\n"));
    // The prefix is enough, so a request can be recognised before its first line is complete.
    EXPECT_TRUE(relay::is_media_request("GET /media/"));
    EXPECT_FALSE(relay::is_media_request("GET /medi HTTP/1.1\r\n"));
    EXPECT_FALSE(relay::is_media_request("GET /youtube?v=1 HTTP/1.1\r\n"));
}

}
