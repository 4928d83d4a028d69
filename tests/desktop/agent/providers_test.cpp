/*
 * Runs the provider status functions against a made-up machine and compares the JSON they return
 * as exact text, key order included. The fixture builds that machine in a temp folder: scripts in
 * bin stand for the tools, an environment map points the home and data folders into the temp
 * folder, and a local HTTP server answers the key checks. A test first writes its tools and
 * variables, then calls host(), which freezes the variables, and passes the result on. The last
 * test feeds claude's answers straight to their parser.
 */
#include "desktop/agent/providers.hpp"

#include "desktop/agent/fakes.hpp"
#include "desktop/agent/http_fake.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <map>

#include <spdlog/spdlog.h>

using namespace app_lib::desktop::agent;
using namespace app_lib::desktop;
using varzo_test::HttpFake;
using varzo_test::TempDir;
using varzo_test::write_fake_opencode;
using varzo_test::write_file;
using varzo_test::write_script;
namespace fs = std::filesystem;

namespace {

// Members are initialised in declaration order and later ones use earlier ones: bin and state need
// t, the server's handler reads balances, and vars needs the port of the running server.
struct Providers : ::testing::Test {
    TempDir t;
    fs::path bin = t / "bin";
    fs::path state = t / "state";
    std::map<std::string, std::pair<int, std::string>> balances; // key -> answer
    HttpFake balance {[this](const HttpFake::Request& r) {
        // The line end is part of the match, so a key that begins a longer one does not take its
        // answer: sk-a does not match a request with sk-ab. A key without an entry gets 500.
        for (const auto& [key, answer] : balances)
            if (r.raw.contains("Bearer " + key + "\r\n"))
                return HttpFake::reply(answer.first, answer.second);
        return HttpFake::reply(500, "{}");
    }};
    std::map<std::string, std::string> vars {{"HOME", (t / "home").native()}, {"DSH_HOME", (t / "dsh").native()},
        {"XDG_DATA_HOME", (t / "data").native()}, {"XDG_DATA_DIRS", (t / "none").native()},
        {"VARZO_DEEPSEEK_API", "http://127.0.0.1:" + std::to_string(balance.port())}};

    Host host()
    {
        // The lookup holds its own copy of vars, so a later change to vars is seen only through a
        // new host().
        return fixed_host(
            bin.native() + ":/usr/bin:/bin", [vars = vars](std::string_view k) -> std::optional<std::string> {
                auto it = vars.find(std::string(k));
                return it == vars.end() ? std::nullopt : std::optional(it->second);
            });
    }
    // A node that answers `version` and runs everything else with the machine's node.
    void node(const std::string& version)
    {
        write_script(bin / "node",
            "if [ \"$1\" = --version ]; then echo '" + version + "'; exit 0; fi\nexec '" +
                varzo_test::machine_node().native() + "' \"$@\"\n");
    }
    // The command sits in bin and its script in the lib folder beside it, the layout of a global
    // npm install. Both are needed: without bin.js the tool counts as not installed.
    void dsh_entry()
    {
        write_file(bin / "dsh", "");
        write_file(t / "lib/node_modules/@deepseek-ai/dsh/lib/bin.js", "");
    }
};

}

TEST_F(Providers, InstalledSignedOutMissingWithItsAppOldNodeAndOpencodeOne)
{
    // The script exits with 1 even when it prints its answer, so the signedIn false below has to
    // come from the JSON and not from the exit code.
    write_script(
        bin / "claude", "[ \"$*\" = 'auth status --json' ] && echo '{\"loggedIn\": false, \"x\": 1}'\nexit 1\n");
    write_file(t / "data/applications/ChatGPT.desktop", "[Desktop Entry]\n");
    node("v22.12.0");
    dsh_entry();
    vars["DEEPSEEK_API_KEY"] = "sk-never-sent";
    write_fake_opencode(bin, state, {{"FAKE_VERSION", "1.18.33"}});
    // Two top-level entries give credentials 2, though both are empty objects.
    write_file(t / "data/opencode/auth.json", R"({"anthropic":{},"opencode":{}})");

    EXPECT_EQ(agent_providers(host()).dump(),
        R"([{"id":"claude","installed":true,"signedIn":false},)"
        R"({"id":"codex","installed":false,"signedIn":null,"desktopApp":"ChatGPT"},)"
        R"({"id":"deepseek","installed":false,"signedIn":null,"oldNode":true,"nodeVersion":"22.12.0"},)"
        R"({"id":"opencode","installed":true,"signedIn":true,"credentials":2}])");
    EXPECT_TRUE(balance.requests().empty()); // no key check for a node too old
    EXPECT_FALSE(fs::exists(state / "pid")); // no server for opencode 1.x
}

TEST_F(Providers, UndeterminedSignInsAndAnInvalidKey)
{
    write_script(bin / "claude", "echo 'You are signed in'\n");
    // For codex the exit code alone is the answer: 0 for exactly these arguments, 5 for others, so
    // a wrong call could not pass as signed in.
    write_script(bin / "codex", "[ \"$*\" = 'login status' ] && exit 0\nexit 5\n");
    node("v24.9.0");
    dsh_entry();
    write_file(t / "dsh/.env", "DEEPSEEK_API_KEY=sk-refused-p1\n");
    // 401 refuses the key itself and gives signedIn false; the 402 in the next test is about the
    // balance and leaves signedIn true.
    balances["sk-refused-p1"] = {401, "{}"};
    write_fake_opencode(
        bin, state, {{"FAKE_VERSION", "2.0.0"}, {"FAKE_API", "newer"}, {"FAKE_CREDENTIALS_STATUS", "401"}});
    write_file(t / "data/applications/claude.desktop", ""); // only reported when claude is missing

    EXPECT_EQ(agent_providers(host()).dump(),
        R"([{"id":"claude","installed":true,"signedIn":null},)"
        R"({"id":"codex","installed":true,"signedIn":true},)"
        R"({"id":"deepseek","installed":true,"signedIn":false,"keyProblem":"invalid","nodeVersion":"24.9.0"},)"
        R"({"id":"opencode","installed":true,"signedIn":null}])");
    EXPECT_EQ(balance.requests().size(), 1u);
    EXPECT_FALSE(varzo_test::process_alive(std::stoi(varzo_test::read_text(state / "pid")))); // the server ended
}

TEST_F(Providers, DeepSeekKeysAndMissingTools)
{
    node("v25.1.0");
    dsh_entry();
    const auto h = host();
    // Without a key the answer is signed out, with no keyProblem and no request needed to know it.
    EXPECT_EQ(provider_status(h, "deepseek").dump(),
        R"({"id":"deepseek","installed":true,"signedIn":false,"nodeVersion":"25.1.0"})");
    vars["DEEPSEEK_API_KEY"] = "sk-empty-p2";
    balances["sk-empty-p2"] = {402, "{}"};
    EXPECT_EQ(provider_status(host(), "deepseek").dump(),
        R"({"id":"deepseek","installed":true,"signedIn":true,"keyProblem":"noBalance","nodeVersion":"25.1.0"})");
    vars["DEEPSEEK_API_KEY"] = "sk-fine-p2";
    balances["sk-fine-p2"] = {200, R"({"is_available":true})"};
    EXPECT_EQ(provider_status(host(), "deepseek").dump(),
        R"({"id":"deepseek","installed":true,"signedIn":true,"nodeVersion":"25.1.0"})");

    // The key is still set and node still answers, yet signedIn turns null: it is not determined
    // for a tool that is not installed.
    fs::remove(t / "lib/node_modules/@deepseek-ai/dsh/lib/bin.js");
    EXPECT_EQ(provider_status(host(), "deepseek").dump(),
        R"({"id":"deepseek","installed":false,"signedIn":null,"nodeVersion":"25.1.0"})");
    EXPECT_EQ(provider_status(host(), "claude").dump(), R"({"id":"claude","installed":false,"signedIn":null})");
    EXPECT_EQ(provider_status(host(), "opencode").dump(), R"({"id":"opencode","installed":false,"signedIn":null})");
}

TEST_F(Providers, OpencodeTwoCountsThroughItsServer)
{
    write_fake_opencode(bin, state, {{"FAKE_VERSION", "opencode v2.3.0"}, {"FAKE_API", "newer"}});
    // An empty object is a known count of 0, so signedIn is false here and not null as after the
    // 401 above.
    write_file(state / "credentials.json", "{}");
    EXPECT_EQ(provider_status(host(), "opencode").dump(),
        R"({"id":"opencode","installed":true,"signedIn":false,"credentials":0})");
}

TEST_F(Providers, TheFoundToolsAreLoggedOnceUntilTheyChange)
{
    auto logger = spdlog::default_logger();
    logger->set_level(spdlog::level::info);
    varzo_test::LogCapture capture(logger);
    auto found = [&] {
        std::vector<std::string> out;
        for (const auto& l : capture.lines())
            if (l.contains("[agent-path] found "))
                out.push_back(l);
        return out;
    };
    (void)agent_providers(host());
    (void)agent_providers(host());
    // Each call got its own host, so the memory of what was logged last lives outside the host.
    ASSERT_EQ(found().size(), 1u);
    // The node value is left open because the path includes /usr/bin, where the machine may have
    // one.
    EXPECT_TRUE(found()[0].contains("|[agent-path] found claude=- codex=- node=")) << found()[0];
    EXPECT_TRUE(found()[0].ends_with(" opencode=- dsh=-")) << found()[0];
    write_script(bin / "claude", "exit 1\n");
    (void)agent_providers(host());
    ASSERT_EQ(found().size(), 2u);
    EXPECT_TRUE(found()[1].contains("found claude=" + (bin / "claude").native() + " codex=-")) << found()[1];
}

TEST(ProviderStatus, ClaudeSignedInReadsTheTopLevelBoolean)
{
    EXPECT_EQ(claude_signed_in(R"({"loggedIn":true})"), true);
    EXPECT_EQ(claude_signed_in("{\"loggedIn\": false}\n"), false);
    // A string does not pass for a boolean and a nested field is not looked up; both give no
    // answer rather than false.
    EXPECT_EQ(claude_signed_in(R"({"loggedIn":"yes"})"), std::nullopt);
    EXPECT_EQ(claude_signed_in(R"({"auth":{"loggedIn":true}})"), std::nullopt);
    EXPECT_EQ(claude_signed_in("Not logged in"), std::nullopt);
}
