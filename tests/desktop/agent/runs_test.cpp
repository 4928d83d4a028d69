/*
 * Starts real shell processes through Agents and checks what their windows are told. A run's
 * output reaches the sink as agent-line events and its end as one agent-exit event with code and
 * stderr, labelled with the window that started it. The events come from outside the test's
 * control, so a test first waits with exit_of or wait_for and then reads the lines. Writing,
 * stopping, chat claims and fork records are tested on the same Agents object, which ties each of
 * them to a run id or a window label.
 */
#include "desktop/agent/commands.hpp"
#include "desktop/agent/runs.hpp"

#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace app_lib::desktop::agent;
using namespace app_lib::desktop;
using namespace std::chrono_literals;
using varzo_test::RecordingSink;
namespace fs = std::filesystem;

namespace {

struct AgentRuns : ::testing::Test {
    std::shared_ptr<Agents> agents = std::make_shared<Agents>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    varzo_test::TempDir dir;

    // A failed start is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The id returned then is the largest 64-bit number, which no run here
    // reaches.
    std::uint64_t start(const std::string& script, const std::string& window = "main")
    {
        auto id = agents->start_run(sink, window, os::Command {"/bin/sh", {"-c", script}}, dir.path());
        EXPECT_TRUE(id) << id.error();
        return id.value_or(~0ull);
    }
    // Returns the payload of the run's exit, or a JSON null once the limit has passed, so callers
    // test is_null() before they read fields.
    nlohmann::ordered_json exit_of(std::uint64_t id, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // One exit event satisfies this wait, and it may belong to another run; hence the
            // check of the id and the loop. The 50 ms keep the deadline below in reach while there
            // is no event.
            for (const auto& e : sink->wait_for("agent-exit", 1, 50ms))
                if (e.payload["run"] == id)
                    return e.payload;
            if (std::chrono::steady_clock::now() > deadline)
                return nullptr;
        }
    }
    // Reads what has arrived so far without waiting. Call it after exit_of: the exit event follows
    // the last line, so the list is complete by then.
    std::vector<std::string> lines_of(std::uint64_t id)
    {
        std::vector<std::string> out;
        for (const auto& e : sink->all())
            if (e.event == "agent-line" && e.payload["run"] == id)
                out.push_back(e.payload["line"]);
        return out;
    }
};

}

TEST_F(AgentRuns, IdsStartAtZeroAndLinesGoToTheStartingWindowInOrder)
{
    // The blank lines are dropped, the spaces around "two" stay, a carriage return before the line
    // feed goes, and "last" counts although no line feed ends it. That leaves four lines.
    const auto a = start("printf 'one\\n   \\n\\t\\n  two  \\r\\nthree\\r\\n\\nlast'", "win-3");
    const auto b = start("true");
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    const auto exit = exit_of(a);
    ASSERT_FALSE(exit.is_null());
    EXPECT_EQ(exit.dump(), R"({"run":0,"code":0,"stderr":""})");
    EXPECT_EQ(lines_of(a), (std::vector<std::string> {"one", "  two  ", "three", "last"}));
    for (const auto& e : sink->all()) {
        if (e.payload["run"] == a) {
            EXPECT_EQ(e.label, "win-3");
        }
    }
    // run 1 may end before run 0 prints: take run 0's first event
    const auto all = sink->all();
    const auto first = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.payload["run"] == a; });
    ASSERT_NE(first, all.end());
    EXPECT_EQ(first->payload.dump(), R"({"run":0,"line":"one"})");
    // the exit comes after the last line
    std::size_t last_line = 0, exit_at = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].payload["run"] != a)
            continue;
        if (all[i].event == "agent-line")
            last_line = i;
        else
            exit_at = i;
    }
    EXPECT_GT(exit_at, last_line);
}

TEST_F(AgentRuns, RunsInTheWorkspaceFolder)
{
    const auto id = start("pwd");
    exit_of(id);
    // The temp folder may be reached through a symbolic link, so the expected path is resolved
    // before it is compared.
    EXPECT_EQ(lines_of(id), (std::vector<std::string> {fs::canonical(dir.path()).native()}));
}

TEST_F(AgentRuns, ExitCodeAndStderrTailOfTheLast2000Bytes)
{
    // 2001 bytes: "é" (2 bytes) then 1999 "x": the tail cuts the "é" in half -> U+FFFD.
    const auto id = start("printf '\\303\\251' >&2; head -c 1999 /dev/zero | tr '\\0' x >&2; exit 3");
    const auto exit = exit_of(id);
    ASSERT_FALSE(exit.is_null());
    EXPECT_EQ(exit["code"], 3);
    // The limit counts raw bytes, before the repair: the half character is 1 byte in the tail but
    // 3 bytes as U+FFFD, so the text is 2002 bytes long.
    EXPECT_EQ(exit["stderr"], "\xEF\xBF\xBD" + std::string(1999, 'x'));
}

TEST_F(AgentRuns, LargeStderrKeepsExactlyTheLast2000Bytes)
{
    // 100003 bytes are more than a pipe usually holds, so stderr has to be read while the child
    // runs; otherwise the child would block in its write and never exit.
    const auto id = start("head -c 100000 /dev/zero | tr '\\0' a >&2; printf 'END' >&2");
    const auto exit = exit_of(id);
    const std::string text = exit["stderr"];
    EXPECT_EQ(text.size(), 2000u);
    EXPECT_TRUE(text.ends_with("aaaEND"));
}

TEST_F(AgentRuns, KilledChildHasNullCode)
{
    // The shell kills itself with a signal, so there is no exit code to report and the field is
    // null rather than some number.
    const auto id = start("kill -9 $$");
    const auto exit = exit_of(id);
    EXPECT_TRUE(exit["code"].is_null());
}

TEST_F(AgentRuns, InvalidUtf8EndsOutputAndTheProcessTreeSoTheExitFollows)
{
    // The final sleep would hold the process for a minute, so an exit within 5 seconds shows that
    // the bad byte led to a kill. "later" is valid text but comes after the bad line and is not
    // delivered.
    const auto id = start("echo ok; printf 'bad\\377\\n'; echo later; exec sleep 60");
    const auto exit = exit_of(id, 5s);
    ASSERT_FALSE(exit.is_null()) << "no agent-exit after an invalid line";
    EXPECT_EQ(lines_of(id), (std::vector<std::string> {"ok"}));
    EXPECT_TRUE(exit["code"].is_null());
}

TEST_F(AgentRuns, WriteSendsTheLineWithoutTrailingBlanksAndOneLineFeed)
{
    const auto out = dir / "got";
    // The expected input is 6 + 1 + 6 = 13 bytes, so head stops by itself once the third line is
    // in and stdin need not be closed. With fewer bytes it would keep waiting and exit_of would
    // run into its limit.
    const auto id = start("head -c 13 > " + out.native() + "; echo done");
    EXPECT_TRUE(agent_write(*agents, id, "hello \t\n"));
    EXPECT_TRUE(agent_write(*agents, id, ""));
    // Leading blanks belong to the message and stay; the blanks at the end go before the line feed
    // is added.
    EXPECT_TRUE(agent_write(*agents, id, "  x y  "));
    const auto exit = exit_of(id);
    ASSERT_FALSE(exit.is_null());
    std::ifstream in(out, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "hello\n\n  x y\n");
}

TEST_F(AgentRuns, WriteToAnUnknownOrEndedRunIsNotRunning)
{
    EXPECT_EQ(agent_write(*agents, 99, "x").error(), "not running");
    const auto id = start("true");
    // The wait matters: before the exit event the run may still be registered and accept the
    // write.
    exit_of(id);
    EXPECT_EQ(agent_write(*agents, id, "x").error(), "not running");
}

TEST_F(AgentRuns, StopKillsTheGrandchildAndTheExitFollows)
{
    const auto pidfile = dir / "gc";
    const auto id = start("sleep 60 & echo $! > " + pidfile.native() + "; echo started; wait");
    // The script prints its line after it has written the pid file, so this wait makes the file
    // complete before it is read.
    sink->wait_for("agent-line", 1);
    int gc = 0;
    std::ifstream(pidfile) >> gc;
    ASSERT_GT(gc, 0);
    EXPECT_TRUE(agent_stop(*agents, id)->is_null());
    const auto exit = exit_of(id);
    ASSERT_FALSE(exit.is_null());
    EXPECT_TRUE(exit["code"].is_null());
    // A killed grandchild stays in the process table until its new parent collects it, so its end
    // is polled for up to 3 seconds.
    for (int i = 0; i < 300 && varzo_test::process_alive(gc); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(varzo_test::process_alive(gc));
    EXPECT_FALSE(agents->running(id));
    EXPECT_TRUE(agent_stop(*agents, 12345)->is_null()); // an id that never existed
}

TEST_F(AgentRuns, StopAllEndsOnlyTheCallersRunsAndLeavesTheSignInAlone)
{
    const auto main_run = start("exec sleep 60", "main");
    const auto other = start("exec sleep 60", "win-2");
    auto sign_in = os::spawn(os::Command {"/bin/sleep", {"60"}});
    ASSERT_TRUE(sign_in);
    // The sign-in is put in by hand under the label win-2, so the stop of that window's runs below
    // would hit it if the label alone decided.
    agents->set_sign_in(agent::Run {nullptr, "win-2", std::nullopt, sign_in->child, sign_in->child->pid()});
    EXPECT_TRUE(agent_stop_all(*agents, "win-2")->is_null());
    // The run is gone as soon as the call returns; its exit event may come later and is waited for
    // separately.
    EXPECT_FALSE(agents->running(other));
    const auto exit = exit_of(other);
    EXPECT_FALSE(exit.is_null());
    EXPECT_EQ(sink->wait_for("agent-exit", 1).back().label, "win-2");
    EXPECT_TRUE(agents->running(main_run));
    EXPECT_TRUE(agents->has_sign_in());
    // A wait that times out means the process still lives, so here false is the good result.
    EXPECT_FALSE(sign_in->child->wait_for(100ms));
    // the window's destruction ends its sign-in too
    agents->window_destroyed("win-2");
    EXPECT_FALSE(agents->has_sign_in());
    EXPECT_TRUE(sign_in->child->wait_for(5s));
    kill_all_runs(agents.get());
    EXPECT_FALSE(agents->running(main_run));
    EXPECT_FALSE(exit_of(main_run).is_null());
}

TEST_F(AgentRuns, WindowDestroyedReleasesItsChatAndKillsItsRuns)
{
    const auto id = start("exec sleep 60", "win-5");
    EXPECT_TRUE(agent_claim_chat(*agents, "win-5", "c")->is_null());
    on_window_destroyed(agents.get(), "win-5");
    EXPECT_FALSE(agents->running(id));
    EXPECT_FALSE(exit_of(id).is_null());
    // Asked from another window on purpose: a window that asks about its own chat gets null as
    // well, which would prove nothing.
    EXPECT_TRUE(agent_chat_holder(*agents, "main", "c")->is_null());
    on_window_destroyed(nullptr, "main"); // Agents not registered: nothing
    kill_all_runs(nullptr);
}

TEST_F(AgentRuns, ChatHolders)
{
    EXPECT_TRUE(agent_claim_chat(*agents, "main", "c")->is_null());
    // A refused claim is not an error: the result holds the label of the holder, and null stands
    // for success.
    EXPECT_EQ(*agent_claim_chat(*agents, "win-1", "c"), "main");
    EXPECT_EQ(*agent_chat_holder(*agents, "win-1", "c"), "main");
    EXPECT_TRUE(agent_chat_holder(*agents, "main", "c")->is_null());
    EXPECT_EQ(agents->chat_of("win-1"), std::nullopt);
    // a claim of c then d holds only d
    EXPECT_TRUE(agent_claim_chat(*agents, "win-1", "d")->is_null());
    EXPECT_TRUE(agent_claim_chat(*agents, "win-1", "e")->is_null());
    EXPECT_TRUE(agent_chat_holder(*agents, "main", "d")->is_null());
    EXPECT_EQ(agents->chat_of("win-1"), "e");
    // a failed claim still releases the caller's earlier claim
    EXPECT_EQ(*agent_claim_chat(*agents, "win-1", "c"), "main");
    // The caller held e before this claim. It is released first and not taken back when c turns
    // out to be held, so the window ends up with nothing.
    EXPECT_EQ(agents->chat_of("win-1"), std::nullopt);
    // a claim without a chat only releases
    EXPECT_TRUE(agent_claim_chat(*agents, "main", std::nullopt)->is_null());
    EXPECT_EQ(agents->chat_of("main"), std::nullopt);
}

TEST_F(AgentRuns, SpawnFailureAnswersTheSystemText)
{
    auto r = agent_start_prepared(*agents, sink, "main", os::Command {"/nonexistent/agent"}, dir.path(), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
    // Here the program exists and the folder does not; that fails the start too, instead of
    // running the agent somewhere else.
    auto bad_dir =
        agent_start_prepared(*agents, sink, "main", os::Command {"/bin/true"}, dir / "missing", std::nullopt);
    EXPECT_FALSE(bad_dir);
}

TEST_F(AgentRuns, TheForkRecordIsKept)
{
    auto id = agents->start_run(
        sink, "main", os::Command {"/bin/sleep", {"60"}}, dir.path(), OpenCodeFork {OpenCodeFork::Server {4096, "pw"}});
    ASSERT_TRUE(id);
    const auto fork = agents->fork_of(*id, "main");
    // Two levels are checked: the outer one says that the run belongs to this window, the inner
    // one that it has a fork record.
    ASSERT_TRUE(fork && *fork);
    EXPECT_EQ(std::get<OpenCodeFork::Server>((*fork)->form).port, 4096);
    const auto other = agents->fork_of(*id, "win-1");
    ASSERT_FALSE(other);
    // Another window gets the same text as for a run that does not exist.
    EXPECT_EQ(other.error(), "not running");
    agents->stop(*id);
    EXPECT_FALSE(exit_of(*id).is_null());
}
