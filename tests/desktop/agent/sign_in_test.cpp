/*
 * Runs sign-in and sign-out against small shell scripts in the fixture's bin folder, so that what
 * each program received can be read back from files. The text tests feed raw terminal output to
 * the escape stripper, the address finder and LoginOutput, which turns reads into at most one
 * address and one event per new prompt. The process tests start a sign-in for a window, wait on
 * the recording sink for its agent-login events and then look at the script's files and pid.
 * Agents holds one sign-in at a time, so each start, cancel or window close decides what the
 * following step finds there.
 */
#include "desktop/agent/sign_in.hpp"

#include "desktop/agent/fake_tools.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <future>
#include <sstream>
#include <thread>

using namespace app_lib::desktop::agent;
using namespace app_lib::desktop;
namespace agent = app_lib::desktop::agent;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using varzo_test::read_text;
using varzo_test::ScopedEnv;
using varzo_test::TempDir;
using varzo_test::write_file;
using varzo_test::write_script;
namespace fs = std::filesystem;

TEST(SignInText, StripEscapes)
{
    // Pairs of raw input and expected text. A title or link sequence (ESC ]) ends at BEL or at ESC
    // with a backslash; without either it swallows the rest, so the fourth case keeps only "t". In
    // the fifth, ESC takes "(" with it and later the whole two-byte é, which leaves B, x and y.
    const std::vector<std::pair<std::string, std::string>> cases {
        {"\x1b[1;32mgreen\x1b[0m", "green"},
        {"a\x1b[38;5;200", "a"}, // to the end without a final letter
        {"\x1b]8;;https://x\x07link\x1b]8;;\x1b\\ end", "link end"},
        {"t\x1b]0;title", "t"},
        {"\x1b(Bx\x1b"
         "\xC3\xA9y",
            "Bxy"}, // ESC and the one character after it
        {"tail\x1b", "tail"},
        {"plain ü", "plain ü"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(strip_escapes(in), out) << in;
}

TEST(SignInText, FirstUrlEndsAtUnicodeWhiteSpace)
{
    // Only https counts, so the http address before it is passed over. The no-break space (U+00A0)
    // ends the address although it is not ASCII; the next cases do the same with U+3000 and
    // U+2028.
    EXPECT_EQ(first_url("Open http://a then https://claude.ai/oauth?code=1&x=y\u00a0more"),
        "https://claude.ai/oauth?code=1&x=y");
    EXPECT_EQ(first_url("https://a.b/c\u3000d https://e"), "https://a.b/c");
    // A letter outside ASCII belongs to the address, so bytes above 127 alone must not end it.
    EXPECT_EQ(first_url("go https://a.b/ü\u2028"), "https://a.b/ü");
    EXPECT_EQ(first_url("at the end https://a.b/part"), "https://a.b/part");
    EXPECT_EQ(first_url("no address http://x"), std::nullopt);
    // Two prompts that touch count as two, and the cut-off third one does not count.
    EXPECT_EQ(paste_code_count("Paste code Paste codePaste cod"), 2u);
}

TEST(SignInText, OutputEventsAreSentOnceAndCountPrompts)
{
    // One LoginOutput stands for one run of a program: it keeps the text of all reads and what it
    // has already reported.
    LoginOutput out;
    auto e = out.add("\x1b[34mhttps://auth.example/login?x=1\x1b[0m\nwaiting");
    EXPECT_EQ(e.url, "https://auth.example/login?x=1");
    EXPECT_FALSE(e.code);
    // An address was reported before, so the second one is dropped, while the prompt in the same
    // read is still noticed.
    e = out.add("\nhttps://second.example\nPaste code here: ");
    EXPECT_EQ(e.url, std::nullopt);
    EXPECT_TRUE(e.code);
    // The earlier prompt is still in the collected text. An event needs the count to rise, and it
    // stays at 1 here; the next read lifts it to 2.
    EXPECT_FALSE(out.add("still waiting").code);
    EXPECT_TRUE(out.add("\nPaste code again: ").code);

    // An address at the very end is taken as it is; its rest in a later read changes nothing.
    LoginOutput cut;
    EXPECT_EQ(cut.add("open https://a.example/lo").url, "https://a.example/lo");
    EXPECT_EQ(cut.add("gin?x=1\n").url, std::nullopt);
}

TEST(SignInText, CollectedOutputIsCutBackAndPromptsCountedInWhatIsKept)
{
    // Two prompts of 11 bytes bring the highest count to 2, and it is not lowered when the text is
    // cut.
    LoginOutput out;
    EXPECT_TRUE(out.add("Paste code ").code);
    EXPECT_TRUE(out.add("Paste code ").code);
    // 65,536 bytes and more: the text falls back to its last 32,768 bytes, cut at a character.
    std::string filler(40000, 'x');
    filler += "é"; // two bytes
    EXPECT_FALSE(out.add(filler).code);
    // 22 + 40,002 + 30,000 bytes pass the limit. What stays is all of the y's, the é and the last
    // x's before it, so both prompts are gone.
    std::string more(30000, 'y');
    EXPECT_FALSE(out.add(more).code);
    EXPECT_LE(out.text().size(), kLoginOutputKept);
    // The size may fall up to 3 bytes short, since a cut inside a UTF-8 character of four bytes
    // has to move past its remainder.
    EXPECT_GE(out.text().size(), kLoginOutputKept - 3);
    EXPECT_FALSE(out.text().contains("Paste code"));
    // the kept text now counts one prompt: not above the highest count seen (2)
    EXPECT_FALSE(out.add("Paste code ").code);
    // The kept text now has two prompts, which equals the old highest count and so is still not
    // news; the third one exceeds it.
    EXPECT_FALSE(out.add("Paste code ").code);
    EXPECT_TRUE(out.add("Paste code ").code);
}

namespace {

// Agents reports to the same sink the tests read, so logins() shows what each window would have
// heard. The sink has to be declared first, because the initializer of agents uses it.
struct SignIn : varzo_test::FakeToolsTest {
    std::shared_ptr<varzo_test::RecordingSink> sink = std::make_shared<varzo_test::RecordingSink>();
    std::shared_ptr<Agents> agents = std::make_shared<Agents>(sink);

    // A fake sign-in program that records its pid and arguments, then runs `body`.
    void program(const std::string& name, const std::string& body)
    {
        // The pid is appended, so several starts add up in the order their scripts came up, while
        // the arguments are overwritten by each run. Every argument is followed by a space, hence
        // expected texts such as "auth login " with a space at the end. A body that begins with
        // exec keeps the recorded pid for the program it runs.
        write_script(bin / name,
            "echo $$ >> '" + (t / "pids").native() +
                "'\n"
                "printf '%s ' \"$@\" > '" +
                (t / (name + ".args")).native() + "'\n" + body);
    }
    std::vector<int> pids()
    {
        std::vector<int> out;
        std::istringstream in(read_text(t / "pids"));
        for (int pid; in >> pid;)
            out.push_back(pid);
        return out;
    }
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        // The condition is tested before the clock, so one that already holds passes whatever the
        // limit. Running out of time returns false, which the callers turn into a failed
        // assertion.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::vector<std::string> logins(const std::string& window)
    {
        // Payloads are compared as dumped text, so the order of their keys counts too. Events for
        // other windows are left out, which lets a test show that a window heard nothing.
        std::vector<std::string> out;
        for (const auto& e : sink->all())
            if (e.event == "agent-login" && e.label == window)
                out.push_back(e.payload.dump());
        return out;
    }
};

}

TEST_F(SignIn, UrlCodeAndDoneReachTheStartingWindow)
{
    // The address is wrapped in bold and underline sequences, and the prompt ends without a
    // newline, so it has to be recognised in an unfinished line. "IFS= read -r" keeps blanks and
    // backslashes, so the file shows exactly the line that was sent to the program.
    program("claude",
        "printf '\\033[1mOpen \\033[4mhttps://claude.ai/oauth/authorize?code=true&x=1\\033[0m in your browser\\n'\n"
        "printf 'Paste code here if prompted > '\n"
        "IFS= read -r code; printf '%s' \"$code\" > '" +
            (t / "code").native() +
            "'\n"
            "echo 'Login successful.'\n");
    ASSERT_TRUE(agent_login_start(*agents, host, "win-2", "claude"));
    // Waiting for both the address and the prompt makes sure the program has asked before the code
    // is sent.
    EXPECT_EQ(sink->wait_for("agent-login", 2).size(), 2u);
    // Blanks and line ends around the code are trimmed and the control character inside is
    // dropped, which gives "abcd". The literal is split because \x07cd would be read as one long
    // hex escape.
    ASSERT_TRUE(agent_login_code(*agents, "win-2",
        "  ab\x07"
        "cd \r\n"));
    const auto events = sink->wait_for("agent-login", 3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(logins("win-2"),
        (std::vector<std::string> {R"({"kind":"url","url":"https://claude.ai/oauth/authorize?code=true&x=1"})",
            R"({"kind":"code"})", R"({"kind":"done","ok":true})"}));
    EXPECT_EQ(read_text(t / "code"), "abcd");
    EXPECT_EQ(read_text(t / "claude.args"), "auth login ");
    // The end of the program empties the slot, so a code that comes late is refused instead of
    // being written to a finished process.
    EXPECT_FALSE(agents->has_sign_in());
    EXPECT_EQ(agent_login_code(*agents, "win-2", "x").error(), "not signing in");
}

TEST_F(SignIn, CodexThroughItsCommandBuilderAndABlankCode)
{
    // The brackets make an empty code visible in the file. Exit status 1 is what turns the final
    // event into ok false.
    program("codex",
        "printf 'Paste code: ' >&2\nIFS= read -r code; printf '[%s]' \"$code\" > '" + (t / "code").native() +
            "'\nexit 1\n");
    ASSERT_TRUE(agent_login_start(*agents, host, "main", "codex"));
    ASSERT_EQ(sink->wait_for("agent-login", 1).size(), 1u); // the prompt, read from standard error
    // A code of blanks is trimmed to nothing but still sent as an empty line; without that line
    // the script would go on waiting in read.
    ASSERT_TRUE(agent_login_code(*agents, "main", "   "));
    const auto events = sink->wait_for("agent-login", 2);
    EXPECT_EQ(logins("main"), (std::vector<std::string> {R"({"kind":"code"})", R"({"kind":"done","ok":false})"}));
    EXPECT_EQ(read_text(t / "codex.args"), "login ");
    EXPECT_EQ(read_text(t / "code"), "[]");
}

TEST_F(SignIn, ANewerStartEndsTheEarlierOne)
{
    // With exec the recorded pid is that of sleep itself. It would run for a minute, far longer
    // than the waits here, so a process found dead was ended by the code under test.
    program("claude", "exec sleep 60\n");
    program("codex", "exec sleep 60\n");
    ASSERT_TRUE(agent_login_start(*agents, host, "main", "claude"));
    // The start can return before the script has written its pid, so the file has to be awaited
    // before it is read.
    ASSERT_TRUE(wait_until([&] { return pids().size() == 1; }));
    const int first = pids()[0];

    // Failures before the start leave it running.
    EXPECT_EQ(agent_login_start(*agents, host, "win-1", "gemini").error(), "bad provider");
    // Removing the script does not disturb the running process; it only makes the next lookup
    // fail, and that happens before the slot is touched.
    fs::remove(bin / "claude");
    EXPECT_EQ(agent_login_start(*agents, host, "win-1", "claude").error(), "claude-not-found");
    EXPECT_TRUE(varzo_test::process_alive(first));

    // The same window: the first program's group ends silently.
    ASSERT_TRUE(agent_login_start(*agents, host, "main", "codex"));
    ASSERT_TRUE(wait_until([&] { return !varzo_test::process_alive(first); }));
    ASSERT_TRUE(wait_until([&] { return pids().size() == 2; }));
    const int second = pids()[1];

    // Another window: the first window hears {done, ok false}, even though the new program
    // cannot start (it is not executable).
    write_file(bin / "claude", "#!/bin/sh\n");
    ::chmod((bin / "claude").c_str(), 0644);
    // The file is found but has no execute permission, so the failure comes from the spawn, after
    // the earlier sign-in has been ended. That is the difference from claude-not-found above.
    const auto failed = agent_login_start(*agents, host, "win-1", "claude");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Permission denied (os error 13)");
    ASSERT_TRUE(wait_until([&] { return !varzo_test::process_alive(second); }));
    // Exactly one event: the replacement within "main" was silent, and only the start from "win-1"
    // told it that its sign-in was over.
    EXPECT_EQ(logins("main"), std::vector<std::string> {R"({"kind":"done","ok":false})"});
    EXPECT_TRUE(logins("win-1").empty());
    // A failed spawn stores nothing, and the displaced sign-in is not put back.
    EXPECT_FALSE(agents->has_sign_in());
}

TEST_F(SignIn, AStartThatOverlappedAnotherNeverLeavesItRunning)
{
    // Eight starts at once from two windows: whichever stores last is the sign-in, and every
    // other program ends; only another window's displaced sign-ins hear "done".
    program("claude", "exec sleep 60\n");
    // std::launch::async gives each start its own thread; i is copied into the lambda because the
    // loop goes on changing it. Even numbers start for "main" and odd ones for "win-1", four each.
    std::vector<std::future<std::expected<void, std::string>>> starts;
    for (int i = 0; i < 8; ++i)
        starts.push_back(std::async(std::launch::async,
            [&, i] { return agent_login_start(*agents, host, i % 2 ? "win-1" : "main", "claude"); }));
    // get() waits for all eight. A start that was displaced right after it stored its program
    // still reports success.
    for (auto& s : starts)
        EXPECT_TRUE(s.get());
    // The slot is read inside the callback, and an empty one gives 0, which the next line rejects.
    const int kept = agents->with_sign_in([](std::optional<agent::Run>& slot) { return slot ? slot->pid : 0; });
    ASSERT_NE(kept, 0);
    // (a program killed before it wrote its pid is gone already)
    ASSERT_TRUE(wait_until([&] {
        // The pids are read anew on each round, since a script may write its line late.
        const auto all = pids();
        return std::none_of(
            all.begin(), all.end(), [&](int pid) { return pid != kept && varzo_test::process_alive(pid); });
    })) << "displaced sign-ins still running";
    // Without this check, ending every program, the stored one included, would pass as well.
    EXPECT_TRUE(varzo_test::process_alive(kept));
    // Ends the remaining sleep, which would otherwise outlive the test.
    agents->kill_all();
}

TEST_F(SignIn, StoringOverARecordThatAppearedMeanwhileEndsIt)
{
    program("claude", "exec sleep 60\n");
    ASSERT_TRUE(agent_login_start(*agents, host, "main", "claude"));
    ASSERT_TRUE(wait_until([&] { return pids().size() == 1; }));
    // A second process is started by hand and stored directly. This reproduces, without depending
    // on timing, a start that finds another one stored when it comes to store its own.
    auto other = os::spawn(os::Command {"/bin/sleep", {"60"}});
    ASSERT_TRUE(other);
    // The new record belongs to "win-4", another window than the stored one, so "main" must hear
    // that its sign-in ended.
    store_sign_in(*agents, agent::Run {nullptr, "win-4", std::nullopt, other->child, other->child->pid()});
    ASSERT_TRUE(wait_until([&] { return !varzo_test::process_alive(pids()[0]); }));
    EXPECT_EQ(logins("main"), std::vector<std::string> {R"({"kind":"done","ok":false})"});
    agents->kill_all();
}

TEST_F(SignIn, CancelAndWindowClosingEndItSilently)
{
    program("claude", "exec sleep 60\n");
    ASSERT_TRUE(agent_login_start(*agents, host, "main", "claude"));
    ASSERT_TRUE(wait_until([&] { return pids().size() == 1; }));
    agent_login_cancel(*agents, "win-1"); // another window's sign-in stays
    // A code is accepted only from the window that owns the sign-in, even while one is running.
    EXPECT_EQ(agent_login_code(*agents, "win-1", "x").error(), "not signing in");
    EXPECT_TRUE(agents->has_sign_in());
    agent_login_cancel(*agents, "main");
    // The slot is empty as soon as the cancel returns, whereas the process may take a moment to
    // end and is therefore waited for.
    EXPECT_FALSE(agents->has_sign_in());
    ASSERT_TRUE(wait_until([&] { return !varzo_test::process_alive(pids()[0]); }));

    ASSERT_TRUE(agent_login_start(*agents, host, "win-3", "claude"));
    ASSERT_TRUE(wait_until([&] { return pids().size() == 2; }));
    // Closing the owning window ends its sign-in as a cancel does; there is no window left to
    // tell.
    agents->window_destroyed("win-3");
    // Once both programs are reaped, their waiters have nothing left to do but look at the slot.
    ASSERT_TRUE(wait_until([&] { return ::kill(pids()[0], 0) != 0 && ::kill(pids()[1], 0) != 0; }));
    // Half a second is left for an event that should not come; a check without a wait could miss a
    // late one.
    EXPECT_TRUE(sink->wait_for("agent-login", 1, 500ms).empty());
}

TEST_F(SignIn, AProgramKilledBySignalIsNotOk)
{
    // The script kills itself, so there is no exit status to judge by, and the end has to count as
    // a failure.
    program("claude", "kill -9 $$\n");
    ASSERT_TRUE(agent_login_start(*agents, host, "main", "claude"));
    const auto done = sink->wait_for("agent-login", 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].payload.dump(), R"({"kind":"done","ok":false})");
}

TEST_F(SignIn, SignOutOfClaudeCodexAndDeepSeek)
{
    // No script has been written yet, so the lookups fail. Provider names are matched with case,
    // which makes "Claude" an unknown provider and not a missing program.
    EXPECT_EQ(agent_logout(host, "claude").error(), "claude-not-found");
    EXPECT_EQ(agent_logout(host, "codex").error(), "codex-not-found");
    EXPECT_EQ(agent_logout(host, "Claude").error(), "bad provider");
    program("claude", "exit 0\n");
    program("codex", "exit 1\n");
    // The exit status becomes the value: 0 gives true and 1 gives false. A program that ran and
    // failed is not reported as an error.
    EXPECT_EQ(agent_logout(host, "claude"), true);
    EXPECT_EQ(read_text(t / "claude.args"), "auth logout ");
    EXPECT_EQ(agent_logout(host, "codex"), false);
    EXPECT_EQ(read_text(t / "codex.args"), "logout ");

    ScopedEnv dsh {"DSH_HOME", (t / "dsh").native()};
    ScopedEnv key {"DEEPSEEK_API_KEY", std::nullopt};
    // Only the line with the key may go; the unrelated setting has to survive the rewrite.
    write_file(t / "dsh/.env", "A=1\nDEEPSEEK_API_KEY=sk-1\n");
    EXPECT_EQ(agent_logout(host, "deepseek"), true);
    EXPECT_EQ(read_text(t / "dsh/.env"), "A=1\n");
    ScopedEnv still {"DEEPSEEK_API_KEY", "sk-from-env"};
    // The file holds no key any more while the environment does, and the answer is false.
    EXPECT_EQ(agent_logout(host, "deepseek"), false);
}

namespace {

// Adds a view of the requests the fake opencode server logged, each as its method and path in one
// string.
struct OpencodeSignOut : SignIn {
    std::vector<std::string> methods()
    {
        std::vector<std::string> out;
        for (const auto& r : logged())
            out.push_back(r["method"].get<std::string>() + " " + r["url"].get<std::string>());
        return out;
    }
};

}

TEST_F(OpencodeSignOut, NewerDeletesEveryCredential)
{
    varzo_test::write_fake_opencode(bin, state, {{"FAKE_API", "newer"}});
    // One id contains a dot, which has to reach the request path unchanged.
    write_file(state / "credentials.json", R"({"openai":{},"zai.coding-plan":{}})");
    EXPECT_EQ(agent_logout(host, "opencode"), true);
    const auto m = methods();
    // The log may hold other requests too, so each deletion is searched for and neither its place
    // nor the order is fixed.
    EXPECT_NE(std::find(m.begin(), m.end(), "DELETE /api/credential/openai"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "DELETE /api/credential/zai.coding-plan"), m.end());
    EXPECT_EQ(read_text(state / "credentials.json"), "{}");
}

TEST_F(OpencodeSignOut, OlderDeletesThroughAuthAndABadIdDeletesNothing)
{
    varzo_test::write_fake_opencode(bin, state, {{"FAKE_API", "older"}});
    write_file(t / "data/opencode/auth.json", R"({"anthropic":{},"opencode":{}})");
    EXPECT_EQ(agent_logout(host, "opencode"), true);
    EXPECT_EQ(read_text(t / "data/opencode/auth.json"), "{}");

    // The log is removed so that the deletions of the first sign-out are not counted against the
    // second.
    fs::remove(state / "requests.log");
    // The slash in "bad/id" would add a segment to the request path. The valid "anthropic" entry
    // stays as well, so the ids are checked before the first deletion is sent.
    write_file(t / "data/opencode/auth.json", R"({"anthropic":{},"bad/id":{}})");
    EXPECT_EQ(agent_logout(host, "opencode"), false);
    for (const auto& m : methods())
        EXPECT_FALSE(m.starts_with("DELETE")) << m;
    EXPECT_EQ(read_text(t / "data/opencode/auth.json"), R"({"anthropic":{},"bad/id":{}})");
}

TEST_F(OpencodeSignOut, WithoutOpencode)
{
    // No fake was written in this test, so there is no program to ask.
    EXPECT_EQ(agent_logout(host, "opencode").error(), "opencode-not-found");
}
