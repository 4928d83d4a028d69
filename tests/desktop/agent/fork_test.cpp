/*
 * Tests forking an opencode session so that it continues from before its last user message. The
 * first tests call the HTTP client directly, against a closed port or a scripted server, and check
 * how each answer becomes a session id or an error text. The fixture tests go through the run
 * registry and a fake opencode executable: a run is looked up by window and id, and its fork data
 * names either its own server or a folder in which to start a temporary one. Both generations of
 * the server's API are covered.
 */
#include "desktop/agent/fork.hpp"
#include "desktop/agent/opencode_server.hpp"

#include "desktop/agent/fake_tools.hpp"
#include "desktop/agent/http_fake.hpp"

#include <gtest/gtest.h>

using namespace app_lib::desktop::agent;
using namespace app_lib::desktop;
using namespace std::chrono_literals;
using nlohmann::json;
using varzo_test::HttpFake;
using varzo_test::read_text;
using varzo_test::ScopedEnv;
using varzo_test::TempDir;
using varzo_test::write_fake_opencode;
using varzo_test::write_file;
namespace fs = std::filesystem;

TEST(OpencodeFork, Identifiers)
{
    EXPECT_TRUE(valid_opencode_id("ses_", "ses_"));
    // 8 + 56 = 64 bytes, the longest identifier accepted here; the next line is one byte over.
    EXPECT_TRUE(valid_opencode_id("ses_Ab9_" + std::string(56, 'x'), "ses_"));
    EXPECT_FALSE(valid_opencode_id("ses_" + std::string(61, 'x'), "ses_")); // 65 bytes
    EXPECT_FALSE(valid_opencode_id("ses", "ses_"));
    EXPECT_FALSE(valid_opencode_id("ses_a-b", "ses_"));
    EXPECT_FALSE(valid_opencode_id("msg_1", "ses_"));
    EXPECT_FALSE(valid_opencode_id("ses_ü", "ses_"));
}

TEST(OpencodeFork, BadSessionsAreRefusedBeforeConnecting)
{
    const auto port = reserve_port().value(); // nobody listens: a connection attempt would wait
    for (const auto& session : {std::string("ses_a-b"), "ses_" + std::string(61, 'x'), std::string("")}) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(opencode_fork_before_last(port, "pw", session).error(), "bad session");
        // A quick answer shows that the identifier was checked first, because a closed port would
        // be retried for longer.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    }
}

TEST(OpencodeFork, APortThatNeverOpensGivesTheConnectionError)
{
    const auto port = reserve_port().value();
    // 111 is ECONNREFUSED on Linux. Once the limit of one second has passed, the connection error
    // itself is reported and not a timeout text.
    EXPECT_EQ(opencode_fork_before_last(port, "pw", "ses_1", 1s).error(), "Connection refused (os error 111)");
}

TEST(OpencodeFork, AnswersOfTheServerAndWhatTheyMean)
{
    struct Case {
        std::string name;
        HttpFake::Answer list;
        HttpFake::Answer fork;
        // A leading "!" marks an error text, so success and failure fit in one string and one
        // comparison.
        std::string expected;
    };
    const auto reply = [](int status, const std::string& body) { return HttpFake::reply(status, body); };
    // The last user message decides alone. When its id is malformed, as in "msg-2", the fork is
    // refused even though the earlier msg_1 would be usable. Entries without an id do no harm if
    // they are not user messages.
    const std::vector<Case> cases {
        {"several users: the last", reply(200, R"([{"info":{"id":"msg_1","role":"user"}},{"info":{"id":"msg_2",
            "role":"assistant"}},{"info":{"id":"msg_3","role":"user"}},{"info":{"role":"assistant"}}])"),
            reply(200, R"({"id":"ses_new"})"), "ses_new"},
        {"messages refused", reply(500, "x"), reply(200, "{}"), "!messages: 500"},
        {"no user message", reply(200, R"([{"info":{"id":"msg_1","role":"assistant"}}])"), reply(200, "{}"),
            "!no message to go back to"},
        {"empty list", reply(200, "[]"), reply(200, "{}"), "!no message to go back to"},
        {"not a list", reply(200, R"({"data":[]})"), reply(200, "{}"), "!no message to go back to"},
        {"last user message with a bad id", reply(200, R"([{"info":{"id":"msg_1","role":"user"}},
            {"info":{"id":"msg-2","role":"user"}}])"),
            reply(200, "{}"), "!no message to go back to"},
        {"fork refused", reply(200, R"([{"info":{"id":"msg_1","role":"user"}}])"), reply(409, "{}"), "!fork: 409"},
        {"fork without an id", reply(200, R"([{"info":{"id":"msg_1","role":"user"}}])"), reply(200, R"({"id":"nope"})"),
            "!fork: no id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler tells the two steps apart by method: the GET lists the messages and the POST
        // makes the fork.
        HttpFake fake([&](const HttpFake::Request& r) {
            if (r.path == "/api/info" || r.path == "/provider/auth")
                return HttpFake::reply(404, "", "text/plain"); // not ready counts as the older API
            return r.method == "GET" ? c.list : c.fork;
        });
        const auto r = opencode_fork_before_last(fake.port(), "pw", "ses_abc");
        EXPECT_EQ(r ? *r : "!" + r.error(), c.expected);
        if (c.expected == "ses_new") {
            const auto requests = fake.requests();
            EXPECT_EQ(requests.back().method, "POST");
            EXPECT_EQ(requests.back().path, "/session/ses_abc/fork");
            // msg_3 is the last user message; the assistant entry after it is passed over.
            EXPECT_EQ(requests.back().body, R"({"messageID":"msg_3"})");
        }
    }
}

namespace {

// Sessions of the fake server: one conversation with two user messages.
constexpr const char* conversation = R"({"ses_abc":[{"id":"msg_1","type":"user"},{"id":"msg_2","type":"assistant"},
    {"id":"msg_3","type":"user"},{"id":"msg_4","type":"assistant"}]})";

// The base class sets up the temporary folders and environment before these members exist, and
// they are destroyed before it, so the registry never outlives the folders its runs use.
struct Fork : varzo_test::FakeToolsTest {
    fs::path ws = t / "ws";
    std::shared_ptr<varzo_test::RecordingSink> sink = std::make_shared<varzo_test::RecordingSink>();
    std::shared_ptr<Agents> agents = std::make_shared<Agents>(sink);

    void SetUp() override
    {
        fs::create_directories(ws);
        fs::create_directories(state);
        // The conversation has to be on disk before a test starts the fake server, which takes its
        // sessions from the state folder.
        write_file(state / "sessions.json", conversation);
    }
    // An opencode run of `window` that serves its own API (opencode acp --port P).
    std::uint64_t own_server_run(const std::string& window, std::uint16_t port, const std::string& password)
    {
        // Port and password go both into the command and into the fork data. They have to match,
        // or the registry would look for the run's server in the wrong place or fail to log in.
        auto command = host.command(bin / "opencode", true);
        command.args = {"acp", "--hostname", "127.0.0.1", "--port", std::to_string(port)};
        command.env["OPENCODE_SERVER_PASSWORD"] = password;
        auto id = agents->start_run(sink, window, command, ws, OpenCodeFork {OpenCodeFork::Server {port, password}});
        EXPECT_TRUE(id) << id.error();
        // A function that returns a value cannot use ASSERT, so a failed start is recorded above
        // and yields an id that no run should have.
        return id.value_or(~0ull);
    }
    // Ends what a test leaves running, such as the 60-second sleeps.
    void TearDown() override { agents->kill_all(); }
};

}

TEST_F(Fork, OwnServerOlderGenerationThroughTheRegistry)
{
    write_fake_opencode(bin, state, {{"FAKE_API", "older"}});
    const auto port = reserve_port().value();
    const auto run = own_server_run("win-2", port, "run-password");
    EXPECT_EQ(agent_opencode_fork(*agents, host, "win-2", run, "ses_abc"), "ses_forkedOlder");
    const auto requests = logged();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back()["url"], "/session/ses_abc/fork");
    EXPECT_EQ(requests.back()["body"], R"({"messageID":"msg_3"})");
    EXPECT_EQ(requests.back()["auth"], "Basic " + basic_credentials("run-password"));

    // Window and run id must both match: the right id from another window and an unknown id in the
    // right window get the same answer.
    EXPECT_EQ(agent_opencode_fork(*agents, host, "main", run, "ses_abc").error(), "not running");
    EXPECT_EQ(agent_opencode_fork(*agents, host, "win-2", run + 1, "ses_abc").error(), "not running");
    // This run is registered without fork data, so it is found but has no server to ask.
    const auto other = agents->start_run(sink, "win-2", os::Command {"/bin/sleep", {"60"}}, ws);
    EXPECT_EQ(agent_opencode_fork(*agents, host, "win-2", *other, "ses_abc").error(), "no server");
}

TEST_F(Fork, OwnServerNewerGenerationWhosePortOpensAfterFiveSeconds)
{
    // The fake opens its port after five seconds, so the fork has to keep trying to connect
    // instead of failing on the first refusal.
    write_fake_opencode(bin, state, {{"FAKE_API", "newer"}, {"FAKE_DELAY_MS", "5000"}});
    const auto port = reserve_port().value();
    const auto run = own_server_run("main", port, "pw2");
    EXPECT_EQ(agent_opencode_fork(*agents, host, "main", run, "ses_abc"), "ses_forkedNewer");
    std::vector<std::string> seen;
    for (const auto& r : logged())
        seen.push_back(
            r["method"].get<std::string>() + " " + r["url"].get<std::string>() + " " + r["body"].get<std::string>());
    // At least one other request comes before the two checked here. The newer API is asked
    // directly for the latest user message, and its fork body says "before" where the older one
    // says "messageID". The GET line ends in a space because its body is empty.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 2], "GET /api/session/ses_abc/message?type=user&order=desc&limit=1 ");
    EXPECT_EQ(seen.back(), R"(POST /api/session/ses_abc/fork {"before":"msg_3"})");
}

TEST_F(Fork, FolderFormStartsATemporaryServerAndEndsItWhateverTheOutcome)
{
    write_fake_opencode(bin, state, {{"FAKE_API", "older"}});
    // The run itself is only a sleep, so the fork has to start a server of its own in the given
    // folder.
    const auto run = agents->start_run(
        sink, "main", os::Command {"/bin/sleep", {"60"}}, ws, OpenCodeFork {OpenCodeFork::Folder {ws, true}});
    ASSERT_TRUE(run);
    EXPECT_EQ(agent_opencode_fork(*agents, host, "main", *run, "ses_abc"), "ses_forkedOlder");
    const auto env = json::parse(read_text(state / "env.json"));
    EXPECT_EQ(env["args"][0], "serve");
    EXPECT_EQ(env["cwd"], ws.native());
    EXPECT_EQ(env["OPENCODE_DISABLE_PROJECT_CONFIG"], "1");
    // The server must already be gone when the fork returns, with no extra wait here.
    EXPECT_FALSE(varzo_test::process_alive(std::stoi(read_text(state / "pid"))));

    // Without this, the next check could read the first server's number and pass even if the
    // second one had never started.
    fs::remove(state / "pid");
    EXPECT_EQ(agent_opencode_fork(*agents, host, "main", *run, "ses_unknown").error(), "messages: 404");
    EXPECT_FALSE(varzo_test::process_alive(std::stoi(read_text(state / "pid"))));

    // The run is still registered, but the executable is looked up again for each fork, so its
    // removal shows up as an error now.
    fs::remove(bin / "opencode");
    EXPECT_EQ(agent_opencode_fork(*agents, host, "main", *run, "ses_abc").error(), "opencode-not-found");
}
