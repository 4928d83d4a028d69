/*
 * Runs the MCP bridge in forked children whose standard input and output are pipes, and checks
 * what it prints and its exit status. The offline cases give it no usable endpoint and expect it
 * to answer requests itself. The relay case starts a real endpoint in the parent, where a thread
 * plays the application: a line travels from the pipe through bridge and relay to the sink, and
 * the reply comes back the same way. The other tests cover the argument rule, the handshake line
 * and the launch record.
 */
#include "desktop/mcp/bridge.hpp"

#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace app_lib::desktop;
using namespace std::chrono_literals;

namespace {

// Runs the bridge in a forked child with `input` on its standard input; answers (status, output).
std::pair<int, std::string> run_forked(
    std::optional<std::string> file, std::optional<std::string> panel, std::string input)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return {-1, ""};
    // The child closes its spare pipe ends after dup2, so that the parent's close of in[1] ends
    // its input. It leaves with _exit, which skips the exit handlers and stream buffers inherited
    // from the test runner.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::_exit(mcp::run_mcp_bridge(file, panel));
    }
    ::close(in[0]);
    ::close(out[1]);
    // All input is written before any output is read, so both must stay small enough for the pipes
    // to hold.
    os::write_all(in[1], input);
    ::close(in[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    // The end of the stream comes when the child exits, because the parent has already closed its
    // own copy of the write end.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, the same status as a pipe that could not be made.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}

TEST(BridgeArgs, CommandLineRule)
{
    auto parse = [](std::vector<const char*> argv) {
        return mcp::bridge_args(static_cast<int>(argv.size()), argv.data());
    };
    EXPECT_FALSE(parse({"varzo"}));
    // The switch counts only directly after the program name.
    EXPECT_FALSE(parse({"varzo", "--automation", "--mcp"}));
    auto bare = parse({"varzo", "--mcp"});
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->endpoint_file);
    auto empty_panel = parse({"varzo", "--mcp", "/f", "--panel"});
    EXPECT_EQ(empty_panel->endpoint_file, "/f");
    // A --panel without a value gives an empty string, not an absent panel. The handshake keeps
    // the two apart: "T panel" against a bare "T".
    EXPECT_EQ(empty_panel->panel, "");
    auto full = parse({"varzo", "--mcp", "/f", "--panel", "win-2", "extra"});
    EXPECT_EQ(full->panel, "win-2");
    EXPECT_FALSE(parse({"varzo", "--mcp", "/f", "--other", "x"})->panel);
    EXPECT_EQ(mcp::handshake_line("T", std::nullopt), "T\n");
    EXPECT_EQ(mcp::handshake_line("T", ""), "T panel\n");
    EXPECT_EQ(mcp::handshake_line("T", "main"), "T panel main\n");
}

TEST(Bridge, OfflineAnswersRequestsWithIdsOnly)
{
    // Four lines go in: a request with id 7, a notification without an id, text that is not JSON,
    // and an empty line. Only the first may be answered.
    const auto [status, out] = run_forked(std::nullopt, std::nullopt,
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/list\"}\r\n{\"jsonrpc\":\"2.0\",\"method\":\"n\"}\nnot "
        "json\n\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
        R"({"error":{"code":-32000,"message":"Varzo is not running. Open the Varzo app on this computer and try again."},"id":7,"jsonrpc":"2.0"})"
        "\n");
    varzo_test::TempDir dir;
    // The JSON stops after the colon, so it does not parse; the bridge must then answer as if the
    // application were not running.
    varzo_test::write_file(dir / "bad.json", "{\"port\":");
    EXPECT_EQ(run_forked((dir / "bad.json").native(), std::nullopt, "{\"id\":1}\n").second.find("not running") !=
            std::string::npos,
        true);
    EXPECT_NE(
        run_forked((dir / "missing.json").native(), "main", "{\"id\":1}\n").second.find("\"id\":1"), std::string::npos);
}

TEST(Bridge, RelaysBothWaysThroughTheEndpoint)
{
    varzo_test::TempDir dir;
    auto sink = std::make_shared<varzo_test::RecordingSink>();
    auto agents = std::make_shared<agent::Agents>();
    auto relay = mcp::init(sink, agents, dir.path());
    ASSERT_TRUE(relay);
    mcp::mcp_ready(**relay);
    // An extra member in the endpoint file is ignored.
    auto j = nlohmann::json::parse(std::ifstream(dir / "mcp-endpoint.json"));
    j["version"] = 2;
    varzo_test::write_file(dir / "ep.json", j.dump());
    std::thread answerer([&] {
        for (int i = 0; i < 2; ++i) {
            const auto events = sink->wait_for("mcp-request", static_cast<std::size_t>(i + 1));
            if (events.size() <= static_cast<std::size_t>(i))
                return;
            const auto& e = events[static_cast<std::size_t>(i)].payload;
            EXPECT_EQ(e["window"], "win-2");
            (void)mcp::mcp_reply(**relay, e["conn"], "{\"echo\":" + e["line"].get<std::string>() + "}");
        }
        // then the application goes away: the bridge ends with status 0 while stdin is open
        (**relay).shutdown_listener();
        (**relay).shutdown_connections();
    });
    // stdin stays open (the pipe's writer is kept) until the bridge has ended
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::_exit(mcp::run_mcp_bridge((dir / "ep.json").native(), "win-2"));
    }
    ::close(in[0]);
    ::close(out[1]);
    // The second line ends in "\r\n". Its "\r" must be dropped on the way, or it would show up
    // inside the echoed text.
    os::write_all(in[1], "{\"id\":1}\n{\"id\":2}\r\n");
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(in[1]);
    ::close(out[0]);
    // The thread uses the sink and the relay by reference, so it has to end before they are
    // destroyed.
    answerer.join();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, "{\"echo\":{\"id\":1}}\n{\"echo\":{\"id\":2}}\n");
}

TEST(Bridge, LaunchRecord)
{
    varzo_test::TempDir dir;
    auto relay = mcp::init(std::make_shared<varzo_test::RecordingSink>(), {}, dir.path());
    ASSERT_TRUE(relay);
    const auto launch = mcp::agent_mcp_bridge(**relay, "win-3");
    ASSERT_TRUE(launch);
    // The arguments have the form bridge_args takes apart again: the endpoint file after --mcp,
    // the window after --panel.
    EXPECT_EQ(launch->dump(),
        nlohmann::ordered_json({{"command", *os::current_exe()},
                                   {"args", {"--mcp", (dir / "mcp-endpoint.json").native(), "--panel", "win-3"}}})
            .dump());
    (**relay).shutdown_listener();
    // Built directly and not through init, this relay has no endpoint that a bridge could be sent
    // to.
    mcp::Relay unstarted(nullptr, {});
    EXPECT_EQ(mcp::bridge_launch(unstarted, "main").error(), "not started");
}
