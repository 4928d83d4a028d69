/*
 * Drives the MCP endpoint over real loopback sockets and checks what reaches the application and
 * what comes back to the bridge. A client reads the port and token of a started relay, sends the
 * handshake and then one request per line. Requests wait in a queue until mcp_ready opens the
 * gate, are then emitted to a recording sink as "mcp-request" events, and are answered through
 * mcp_reply or start_reply by connection number. Since the relay works on its own while the test
 * goes on, tests wait for a count of connections, queued lines or events before they check
 * anything.
 */
#include "desktop/mcp/endpoint.hpp"

#include "base/unique_fd.hpp"
#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace app_lib::desktop;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A blocking loopback connection that plays the bridge. The destructor of the descriptor closes
// it, so ending a scope is how a test makes the bridge go away.
struct Client {
    app_lib::base::UniqueFd fd;
    explicit Client(std::uint16_t port)
        : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    // MSG_NOSIGNAL keeps a write to a connection the endpoint has already closed from ending the
    // test process with SIGPIPE. The result is ignored, because some tests write to connections
    // that are being refused.
    void send(std::string_view s) { ::send(fd.get(), s.data(), s.size(), MSG_NOSIGNAL); }
    // Reads until a "\n" or the end; "" at the end of the stream, "<timeout>" after `limit`.
    std::string line(std::chrono::milliseconds limit = 3s)
    {
        std::string out;
        char c;
        // One deadline covers the whole line, so bytes that trickle in do not extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p {fd.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "<timeout>";
            // Bytes are taken one at a time so that nothing after the newline is consumed; the
            // next call starts exactly at the next line. At the end of the stream an unfinished
            // line is returned as it is.
            if (::recv(fd.get(), &c, 1, 0) <= 0)
                return out;
            if (c == '\n')
                return out;
            out += c;
        }
    }
    // A timeout gives "<timeout>" and an unfinished last line gives its text, so both count as not
    // closed. A refused connection must therefore end without a single byte of explanation.
    bool closed_by_peer(std::chrono::milliseconds limit = 3s) { return line(limit).empty(); }
};

// Starts a fresh relay in a temporary directory for each test, with its gate still closed. Sink
// and agents are shared with the relay, so a test can change or inspect them while it runs.
struct Endpoint : ::testing::Test {
    varzo_test::TempDir dir;
    std::shared_ptr<varzo_test::RecordingSink> sink = std::make_shared<varzo_test::RecordingSink>();
    std::shared_ptr<agent::Agents> agents = std::make_shared<agent::Agents>();
    std::shared_ptr<mcp::Relay> relay;
    std::string token;

    void SetUp() override
    {
        auto r = mcp::init(sink, agents, dir / "data/com.varzo.app");
        ASSERT_TRUE(r) << r.error();
        relay = *r;
        // The token is taken from the file, the same way a bridge learns it, so every test using
        // it also depends on that file being right.
        std::ifstream in(dir / "data/com.varzo.app/mcp-endpoint.json");
        const auto j = nlohmann::json::parse(in);
        token = j["token"];
    }
    void TearDown() override
    {
        // The relay is still null when init failed in SetUp.
        if (relay)
            relay->shutdown_listener();
    }
    void wait_connections(std::size_t n)
    {
        // Polls for up to 300 times 10 ms, about 3 seconds. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        for (int i = 0; i < 300 && relay->connection_count() != n; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(relay->connection_count(), n);
    }
    void wait_queued(std::size_t n)
    {
        for (int i = 0; i < 300 && relay->queued() != n; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(relay->queued(), n);
    }
};

}

TEST_F(Endpoint, WritesAPrivateCompactEndpointFile)
{
    const auto file = dir / "data/com.varzo.app/mcp-endpoint.json";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The text is compared byte by byte: port before token, no spaces and no newline at the end.
    EXPECT_EQ(text, "{\"port\":" + std::to_string(relay->port()) + ",\"token\":\"" + token + "\"}");
    EXPECT_EQ(token.size(), 32u);
    // Only the owner may read or write the file, and only the owner may enter its directory, since
    // the token in it is what admits a connection.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir / "data/com.varzo.app").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(relay->endpoint(), file);
    // a second start overwrites it with a new port and token
    auto again = mcp::init(sink, agents, dir / "data/com.varzo.app");
    ASSERT_TRUE(again);
    std::ifstream in2(file);
    EXPECT_NE(nlohmann::json::parse(in2)["token"], token);
    (*again)->shutdown_listener();
}

TEST_F(Endpoint, HandshakeForms)
{
    // The suffix follows the token directly. Rejected cases leave out the last members, which are
    // then false and empty and are not looked at.
    struct Case {
        std::string suffix;
        bool accepted;
        bool panel;
        std::optional<std::string> window;
    } cases[] = {
        {"\r\n", true, false, std::nullopt},
        {"   \n", true, false, std::nullopt},
        {" panel\n", true, true, std::nullopt},
        {" panel win-12\n", true, true, "win-12"},
        {" panel main\n", true, true, "main"},
        {" panel win-\n", false},
        {" panel win-1a\n", false},
        {" panel web-3\n", false},
        {"  panel\n", false},
        {" panel main extra\n", false},
    };
    // With the gate open an accepted request is emitted at once, so its event proves that the
    // handshake was taken.
    mcp_ready(*relay);
    for (const auto& c : cases) {
        Client client(relay->port());
        client.send(token + c.suffix + "{\"id\":1}\n");
        if (!c.accepted) {
            // The request sent along with a bad handshake must not be answered either; the
            // connection just ends.
            EXPECT_TRUE(client.closed_by_peer()) << c.suffix;
            continue;
        }
        const auto got = sink->wait_for("mcp-request", sink->all().size() + 1).back().payload;
        EXPECT_EQ(got["line"], "{\"id\":1}") << c.suffix;
        EXPECT_EQ(got["panel"], c.panel) << c.suffix;
        // Without a window the member is absent from the event, not null.
        EXPECT_EQ(got.contains("window"), c.window.has_value()) << c.suffix;
        if (c.window) {
            EXPECT_EQ(got["window"], *c.window);
        }
    }
    Client wrong(relay->port());
    // The right length with the wrong content, so the length alone does not admit it.
    wrong.send(std::string(32, 'a') + "\n");
    EXPECT_TRUE(wrong.closed_by_peer());
    Client long_line(relay->port());
    // 32 characters of token, 11 of " panel main" and 300 spaces make 343 bytes, more than a
    // handshake line may have.
    long_line.send(token + " panel main" + std::string(300, ' ') + "\n");
    EXPECT_TRUE(long_line.closed_by_peer());
    Client not_utf8(relay->port());
    // The byte 0xFF occurs nowhere in valid UTF-8.
    not_utf8.send(token + "\xFF\n");
    EXPECT_TRUE(not_utf8.closed_by_peer());
}

TEST_F(Endpoint, EventCarriesTheWindowsChatAndIdsCount)
{
    // Ties the chat to the window beforehand; the event for a connection of that window then has
    // to carry the chat's id.
    agents->claim_chat("win-4", "chat-9");
    mcp_ready(*relay);
    Client a(relay->port());
    a.send(token + " panel win-4\n{\"id\":\"x\"}\r\n   \n");
    const auto first = sink->wait_for("mcp-request", 1).front();
    EXPECT_EQ(first.label, "*"); // every app page, never web tabs
    EXPECT_EQ(
        first.payload.dump(), R"({"conn":0,"line":"{\"id\":\"x\"}","panel":true,"window":"win-4","chat":"chat-9"})");
    Client b(relay->port());
    // No panel in the handshake, so neither window nor chat appears in the event. The connection
    // number goes from 0 to 1.
    b.send(token + "\n{}\n");
    EXPECT_EQ(sink->wait_for("mcp-request", 2).back().payload.dump(), R"({"conn":1,"line":"{}","panel":false})");
    EXPECT_EQ(sink->wait_for("mcp-request", 3, 200ms).size(), 2u); // the blank line was ignored
}

TEST_F(Endpoint, GateHolds256AndAnswersTheOverflowThenReleasesInOrder)
{
    Client c(relay->port());
    std::string lines = token + "\n";
    // Ids 0 to 255 fill the queue exactly; the request with id 256 sent afterwards is the first
    // one too many.
    for (int i = 0; i < 256; ++i)
        lines += "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"m\"}\n";
    c.send(lines);
    // Without this wait the next request could not be told to be the overflow, because the relay
    // might still be reading the first ones.
    wait_queued(256);
    c.send("{\"jsonrpc\":\"2.0\",\"id\":256,\"method\":\"tools/list\"}\n");
    EXPECT_EQ(c.line(),
        R"({"error":{"code":-32000,"message":"Varzo on this computer is still starting. Try again in a moment."},"id":256,"jsonrpc":"2.0"})");
    c.send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/x\"}\nnot json\n");
    EXPECT_EQ(c.line(300ms), "<timeout>"); // no answer for a notification or a non-JSON line
    // Lines turned away at a full queue neither enter it nor push out an older one.
    EXPECT_EQ(relay->queued(), 256u);
    EXPECT_TRUE(sink->all().empty());
    mcp_ready(*relay);
    const auto events = sink->wait_for("mcp-request", 256);
    ASSERT_EQ(events.size(), 256u);
    // The id equals the position in the event list, which shows that the release keeps the order
    // of arrival.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(
            nlohmann::json::parse(events[static_cast<std::size_t>(i)].payload["line"].get<std::string>())["id"], i);
    // a reload closes the gate again; open connections stay
    mcp::page_loading(*relay);
    c.send("{\"id\":\"later\"}\n");
    // The line is queued again and not emitted, although the connection was already in use while
    // the gate was open.
    wait_queued(1);
    EXPECT_EQ(relay->connection_count(), 1u);
    mcp_ready(*relay);
    EXPECT_EQ(sink->wait_for("mcp-request", 257).back().payload["line"], "{\"id\":\"later\"}");
}

TEST_F(Endpoint, QueuedRequestsOfAGoneBridgeAreDropped)
{
    {
        Client c(relay->port());
        c.send(token + "\n{\"id\":1}\n{\"id\":2}\n");
        wait_queued(2);
    }
    wait_connections(0);
    // Checked right after the count reaches 0, so the queued lines must be gone by the time the
    // connection no longer counts.
    EXPECT_EQ(relay->queued(), 0u);
    mcp_ready(*relay);
    EXPECT_TRUE(sink->wait_for("mcp-request", 1, 200ms).empty());
}

TEST_F(Endpoint, ReplyWritesTheTrimmedLineAndClosedAfterTheEnd)
{
    Client c(relay->port());
    c.send(token + "\n");
    wait_connections(1);
    // Trailing newlines and spaces are cut and a single newline is added. Otherwise the bridge
    // would see empty lines between the replies.
    EXPECT_TRUE(mcp::mcp_reply(*relay, 0, "{\"id\":1}\n\n  ")->is_null());
    EXPECT_EQ(c.line(), "{\"id\":1}");
    EXPECT_EQ(mcp::mcp_reply(*relay, 7, "{}").error(), "closed");
    // 0xC3 opens a two-byte sequence, but "(" cannot continue it.
    c.send("\xC3(\n"); // not UTF-8: ends the connection
    EXPECT_TRUE(c.closed_by_peer());
    wait_connections(0);
    // A connection that has ended gives the same error as a number that was never given out, such
    // as 7 above.
    EXPECT_EQ(mcp::mcp_reply(*relay, 0, "{}").error(), "closed");
}

namespace {

// The peak resident size of this process in KiB, and its reset.
std::size_t peak_rss_kib()
{
    // Reads the first word of each line and skips the rest until the VmHWM line is found, whose
    // number is already in KiB.
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t value = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> value)
            return value;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // Reached when the file cannot be read or has no such line.
    return 0;
}
void reset_peak_rss()
{
    // On Linux, writing 5 here sets the peak back to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

}

TEST_F(Endpoint, ALineOverTheLimitGetsOneErrorAndEndsOnlyItsConnection)
{
    mcp_ready(*relay);
    Client big(relay->port());
    Client other(relay->port());
    big.send(token + "\n");
    other.send(token + "\n");
    wait_connections(2);
    // Done after both connections are up, so that neither their setup nor an earlier test's peak
    // hides what the long line costs.
    reset_peak_rss();
    const std::size_t before = peak_rss_kib();

    // One line of 1 GiB, sent in pieces from one buffer of 1 MiB, until the endpoint stops it.
    constexpr std::uint64_t kLine = 1ull << 30;
    std::uint64_t sent = 0;
    // Sending needs its own thread: send blocks once the socket buffers are full, while the answer
    // has to be read here. The counter is read only after the join.
    std::thread sender([&] {
        const std::string piece(1 << 20, 'x');
        // Opens a string that is never closed, so the endpoint never gets a complete line to
        // parse. That fits the answer's null id, although id 1 has already been sent.
        big.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"params\":\"");
        while (sent < kLine) {
            // Fails once the endpoint has closed the connection, which is what normally ends this
            // loop.
            const auto n = ::send(big.fd.get(), piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::uint64_t>(n);
        }
    });
    const std::string answer = big.line(60s);
    EXPECT_EQ(answer,
        R"({"error":{"code":-32600,"message":"request line longer than 67108864 bytes"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_TRUE(big.closed_by_peer(10s));
    sender.join();
    EXPECT_LT(sent, kLine);
    // The limit is 64 MiB. The opening text and a piece whose send failed are not counted, so one
    // piece of 1 MiB less, 63 MiB, is accepted.
    EXPECT_GE(sent, mcp::kLineLimit - (1u << 20));
    wait_connections(1);

    // The other connection is served as before.
    other.send("{\"id\":2}\n");
    ASSERT_EQ(sink->wait_for("mcp-request", 1).size(), 1u);
    EXPECT_EQ(sink->all().front().payload["line"], "{\"id\":2}");
    // Taken from the event, so the test does not rely on which of the two clients was numbered
    // first.
    const auto conn = sink->all().front().payload["conn"].get<std::uint64_t>();
    EXPECT_TRUE(mcp::mcp_reply(*relay, conn, "{\"id\":2,\"result\":{}}")->is_null());
    EXPECT_EQ(other.line(), "{\"id\":2,\"result\":{}}");
    // What the endpoint held for the long line stays within a few times the limit.
    const std::size_t grown_mib = (peak_rss_kib() - before) / 1024;
    std::printf("[ memory   ] peak grew by %zu MiB while %llu MiB of one line arrived\n", grown_mib,
        static_cast<unsigned long long>(sent >> 20));
    // With a limit of 64 MiB the growth must stay below 192 MiB. That leaves room for copies or a
    // growing buffer, but not for the whole 1 GiB line.
    EXPECT_LT(grown_mib, 3 * (mcp::kLineLimit >> 20));
}

TEST(McpErrorReply, FormsAndIds)
{
    // What counts is whether an id member exists: null is answered with null, while a missing id
    // gives no reply. An array is not answered either.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})",
            R"({"error":{"code":-32000,"message":"M"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"id":null})", R"({"error":{"code":-32000,"message":"M"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":"a b"})", R"({"error":{"code":-32000,"message":"M"},"id":"a b","jsonrpc":"2.0"})"},
        {R"({"method":"notifications/initialized"})", std::nullopt},
        {"[1]", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(mcp::error_reply(line, "M"), want) << line;
}

namespace {
// Runs a hook once, on the first "mcp-request", before recording it.
class HookedSink : public varzo_test::RecordingSink {
public:
    // Must be set before mcp_ready is called, because the first emission uses it up.
    std::function<void()> hook;
    void emit_to_app_pages(std::string_view event, const nlohmann::ordered_json& payload) override
    {
        // The exchange empties the member before the call, so an emission made while the hook runs
        // does not start it again. As the hook comes before the recording, a third request emitted
        // too early would be recorded ahead of the first.
        if (auto h = std::exchange(hook, nullptr))
            h();
        RecordingSink::emit_to_app_pages(event, payload);
    }
};
}

TEST(EndpointGate, ALineArrivingWhileTheQueueIsReleasedComesAfterIt)
{
    varzo_test::TempDir dir;
    auto sink = std::make_shared<HookedSink>();
    auto relay = mcp::init(sink, {}, dir / "data");
    ASSERT_TRUE(relay) << relay.error();
    std::ifstream in(dir / "data/mcp-endpoint.json");
    const std::string token = nlohmann::json::parse(in)["token"];
    Client c((*relay)->port());
    c.send(token + "\n{\"id\":1}\n{\"id\":2}\n");
    for (int i = 0; i < 300 && (*relay)->queued() != 2; ++i)
        std::this_thread::sleep_for(10ms);
    // Both requests must be queued before the gate opens, or there would be no release for the
    // third to arrive in.
    ASSERT_EQ((*relay)->queued(), 2u);
    // While the first queued request is being emitted, the bridge sends a third one; it is
    // handled (queued or emitted) before the release goes on.
    sink->hook = [&] {
        c.send("{\"id\":3}\n");
        for (int i = 0; i < 300; ++i) {
            // Either the third line is queued or it has already been recorded. The hook asks this
            // from inside an emission, so the relay must not emit while holding a lock that
            // queued() needs.
            if ((*relay)->queued() == 1 || sink->all().size() == 1)
                return;
            std::this_thread::sleep_for(10ms);
        }
    };
    mcp_ready(**relay);
    const auto events = sink->wait_for("mcp-request", 3);
    ASSERT_EQ(events.size(), 3u);
    // Position i holds id i + 1, so the order must be 1, 2, 3 even though the third came in during
    // the first emission.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(events[i].payload["line"], "{\"id\":" + std::to_string(i + 1) + "}");
    // the gate is open afterwards: a new line goes out at once
    c.send("{\"id\":4}\n");
    EXPECT_EQ(sink->wait_for("mcp-request", 4).back().payload["line"], "{\"id\":4}");
    (*relay)->shutdown_listener();
}

// Reads lines in large pieces (a long line byte by byte would take long).
std::vector<std::string> read_lines(int fd, std::size_t count)
{
    std::vector<std::string> lines;
    std::string buffer;
    char chunk[65536];
    while (lines.size() < count) {
        pollfd p {fd, POLLIN, 0};
        // The 10 seconds apply to each wait, not to the whole call. On a timeout or the end of the
        // stream the lines so far are returned, so callers check the size.
        if (::poll(&p, 1, 10000) <= 0)
            break;
        auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buffer.append(chunk, std::size_t(n));
        // A piece may hold several lines or only part of one; the part stays in the buffer for the
        // next piece. Bytes beyond the last wanted line are lost with the buffer when the function
        // returns.
        for (auto nl = buffer.find('\n'); nl != std::string::npos && lines.size() < count; nl = buffer.find('\n')) {
            lines.push_back(buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
        }
    }
    return lines;
}

TEST_F(Endpoint, ReplyGoesOutAtOnceAndASlowBridgeHasTheRestWrittenElsewhereWhole)
{
    // A bridge with a small receive window, so that a long line cannot go out at once.
    app_lib::base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Set before connect, because the receive window is agreed on when the connection is made.
    int small = 4096;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(relay->port());
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const auto hello = token + "\n";
    ::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL);
    wait_connections(1);
    std::vector<std::move_only_function<void()>> waiting;
    // Collects the tasks and does not run them, so the test decides when and in which order the
    // leftover writes start.
    auto wait_on = [&waiting](std::move_only_function<void()> task) { waiting.push_back(std::move(task)); };
    std::mutex answers_mutex; // the lines that wait are answered from their own threads
    std::vector<std::expected<nlohmann::json, std::string>> answers;
    auto done = [&](std::expected<nlohmann::json, std::string> a) {
        std::lock_guard lock(answers_mutex);
        answers.push_back(std::move(a));
    };

    // A line the socket takes at once is answered before start_reply returns.
    mcp::start_reply(*relay, 0, "{\"id\":1}  \n", wait_on, done);
    // No lock is needed yet: no task has been started, so the answers so far came on this thread.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0]->is_null());
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(read_lines(fd.get(), 1), std::vector<std::string> {"{\"id\":1}"});
    // Number 9 belongs to no connection; this is also answered at once, without a waiting task.
    mcp::start_reply(*relay, 9, "{}", wait_on, done);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].error(), "closed");

    // The bridge reads nothing for now: a long line fills the socket and the rest waits; a line
    // after it waits for the stream and is not written into the middle of the first.
    const std::string big = "{\"id\":2,\"pad\":\"" + std::string(16 * 1024 * 1024, 'x') + "\"}";
    mcp::start_reply(*relay, 0, big, wait_on, done);
    mcp::start_reply(*relay, 0, "{\"id\":3}", wait_on, done);
    // Neither line is reported as done while any of it is unwritten, and both have left a task
    // behind.
    EXPECT_EQ(answers.size(), 2u);
    ASSERT_EQ(waiting.size(), 2u);
    // The second line's task gets a head start: it must still wait for the first line's end.
    // (Its head start only gives a wrong order the chance to show; the right one passes anyway.)
    std::thread second(std::move(waiting[1]));
    std::this_thread::sleep_for(50ms);
    std::thread first(std::move(waiting[0]));
    // Reading is what makes room in the socket, so it has to come before the joins; the tasks
    // could not finish otherwise.
    auto lines = read_lines(fd.get(), 2);
    first.join();
    second.join();
    ASSERT_EQ(lines.size(), 2u);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not 16 MiB of text.
    EXPECT_TRUE(lines[0] == big) << "a line of " << lines[0].size() << " bytes instead of " << big.size();
    EXPECT_EQ(lines[1], "{\"id\":3}");
    ASSERT_EQ(answers.size(), 4u);
    // Both answers are success, so their order in the list does not matter here; the order of the
    // lines was checked above.
    EXPECT_TRUE(answers[2] && answers[2]->is_null());
    EXPECT_TRUE(answers[3] && answers[3]->is_null());
}
