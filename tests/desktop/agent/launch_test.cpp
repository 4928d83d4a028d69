/*
 * Checks how agent_start turns options, workspace and host into a running agent, or into an error.
 * Scripts that stand in for the agents write down their arguments, environment, folder and input,
 * and the tests compare these dumps with exact expected texts. The Launch fixture prepares a
 * temporary home, path and workspace; its run method starts an agent, writes one line, waits for
 * the exit and only then reads the dump. A sink collects the exit events, so a test that runs
 * twice needs a new sink and new Agents for the second run. The refusal tests stop earlier and
 * look only at the error, and the last tests call the JSON and server name helpers directly.
 */
#include "desktop/agent/launch.hpp"
#include "desktop/vault/vault.hpp"

#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace app_lib::desktop;
using namespace app_lib::desktop::agent;
using nlohmann::json;
using nlohmann::ordered_json;
using varzo_test::read_nul_list;
using varzo_test::read_text;
using varzo_test::ScopedEnv;
using varzo_test::TempDir;
using varzo_test::write_dump_agent;
using varzo_test::write_file;
using varzo_test::write_script;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// The command that Agents gets for the varzo server. Each provider's expected text below carries
// these same values in its own notation.
const ordered_json bridge = {
    {"command", "/opt/varzo/varzo"}, {"args", {"--mcp", "/d/mcp-endpoint.json", "--panel", "main"}}};
// Keys are expected in sorted order, args before command, although bridge lists command first. The
// argument is compared as text, so the order matters.
const std::string claude_mcp = R"({"mcpServers":{"varzo":{"args":["--mcp","/d/mcp-endpoint.json","--panel","main"],)"
                               R"("command":"/opt/varzo/varzo","type":"stdio"}}})";

// The callback ignores its argument and succeeds each time, so a start through these Agents cannot
// fail for want of a bridge.
std::shared_ptr<Agents> with_bridge(std::shared_ptr<varzo_test::RecordingSink> sink)
{
    return std::make_shared<Agents>(
        std::move(sink), [](const std::string&) { return std::expected<ordered_json, std::string>(bridge); });
}

// What the agent process itself saw, read back from the files it left in the dump folder.
struct Dumped {
    Args argv;
    std::map<std::string, std::string> env;
    std::string cwd;
    std::string stdin;
};

// The scoped variables are declared before host, which draws on the process environment, so the
// temporary HOME is in place by then. USERPROFILE is unset to keep the real user's folder out of
// the lookups, and MCP_TIMEOUT because a value already present would replace the default that one
// test expects.
struct Launch : ::testing::Test {
    TempDir t;
    ScopedEnv home_var {"HOME", (t / "home").native()};
    ScopedEnv profile_var {"USERPROFILE", std::nullopt};
    ScopedEnv timeout_var {"MCP_TIMEOUT", std::nullopt};
    fs::path bin = t / "bin";
    fs::path dump = t / "dump";
    fs::path ws = t / "ws";
    std::shared_ptr<varzo_test::RecordingSink> sink = std::make_shared<varzo_test::RecordingSink>();
    std::shared_ptr<Agents> agents = with_bridge(sink);
    vault::VaultState vault {
        t / "desktop.json", vault::VaultConfig {(t / "wiki").native(), t.path().native(), {}, {}, {}}};
    Host host = fixed_host(bin.native() + ":/usr/bin:/bin", os::login_shell::process_env());

    // Creates the folder before naming it in the configuration, since canonical_ws throws for a
    // path that does not exist. The lock lasts until the end of the assignment.
    void open_workspace(const fs::path& folder)
    {
        fs::create_directories(folder);
        vault.lock()->config.workspace = folder.native();
    }
    void SetUp() override
    {
        fs::create_directories(t / "home");
        open_workspace(ws);
    }
    // A folder choice is matched against the resolved path. The temporary folder may itself lie
    // behind a symbolic link, so the plain path would not do.
    std::string canonical_ws() const { return fs::canonical(ws).native(); }

    std::expected<std::uint64_t, std::string> start(const StartOptions& o)
    {
        return agent_start(*agents, host, vault, "main", o);
    }
    // Starts, lets `check` look at the running run, writes one line, waits for the exit.
    Dumped run(const StartOptions& o, const std::function<void(std::uint64_t)>& check = {})
    {
        auto id = start(o);
        // The message is evaluated only when the expectation fails, so error() is not called on a
        // successful start.
        EXPECT_TRUE(id) << id.error();
        if (!id)
            return {};
        // Has to come before the write, since the line written next is what lets the agent finish.
        if (check)
            check(*id);
        EXPECT_TRUE(agents->write(*id, "hello  \n"));
        // Waiting for the exit ensures the dump is complete before it is read. On a sink that
        // already holds an exit from an earlier run this would return at once and the dump could
        // be stale.
        const auto exits = sink->wait_for("agent-exit", 1);
        EXPECT_EQ(exits.size(), 1u);
        Dumped d {read_nul_list(dump / "argv"), {}, read_text(dump / "cwd"), read_text(dump / "stdin")};
        // Splits at the first equals sign, so a value containing another one stays whole: "A=b=c"
        // gives "b=c". Entries without one are skipped.
        for (const auto& entry : read_nul_list(dump / "env"))
            if (auto eq = entry.find('='); eq != std::string::npos)
                d.env[entry.substr(0, eq)] = entry.substr(eq + 1);
        return d;
    }
    // Leaves the provider at its default, which is Claude, and sets a permission mode because
    // Claude is refused without a valid one.
    StartOptions claude(std::string mode = "acceptEdits")
    {
        StartOptions o;
        o.permission_mode = std::move(mode);
        return o;
    }
    // Sets no permission mode, as the other providers start without one.
    StartOptions of(std::string provider)
    {
        StartOptions o;
        o.provider = std::move(provider);
        return o;
    }
};

// The arguments common to every Claude start, in order. The prompt is passed even when it is
// empty, so the flag and an empty argument are still expected.
Args claude_head(const std::string& mode, const std::string& prompt)
{
    return {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--include-partial-messages", "--permission-prompts", "host", "--permission-prompt-tool", "stdio",
        "--permission-mode", mode, "--mcp-config", claude_mcp, "--allowedTools", "mcp__varzo", "--append-system-prompt",
        prompt};
}

Args concat(Args a, const Args& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}

TEST_F(Launch, ClaudeWithEveryOptionAndTheFolderConfigurationIgnored)
{
    write_dump_agent(bin / "claude", dump);
    // Shows which servers get disallowed. The user's "varzo" is left out because the bridge goes
    // by that very name, and "Varzo Notes" is caught by its name. The project entry applies to
    // this workspace despite its trailing slash, and there "notes" is caught by its address
    // whatever the case. The entry for /elsewhere plays no part.
    write_file(t / "home/.claude.json",
        R"({"mcpServers":{"varzo":{"command":"x"},"Varzo Notes":{"command":"y"}},
            "projects":{")" +
            ws.native() + R"(/":{"mcpServers":{"notes":{"url":"https://mcp.VARZO.app/x"}}},
                        "/elsewhere":{"mcpServers":{"other-varzo":{}}}}})");
    auto o = claude("auto");
    o.system_prompt = "Be brief.\nTwo lines.";
    o.resume = "0a1B-2c";
    o.resume_at = "ff-00";
    // The model "default" adds no model argument, as the expected list shows.
    o.model = "default";
    o.effort = "xhigh";
    // Ignoring the folder's configuration appears as "--setting-sources user" in the arguments.
    o.folder_config = FolderChoice {canonical_ws(), "ignore"};
    const auto d = run(o);
    EXPECT_EQ(d.argv,
        concat(claude_head("auto", "Be brief.\nTwo lines."),
            {"--resume", "0a1B-2c", "--resume-session-at", "ff-00", "--effort", "xhigh", "--setting-sources", "user",
                "--disallowedTools", "mcp__claude_ai_Varzo,mcp__Varzo_Notes,mcp__notes"}));
    // The default, set because the fixture has removed the variable.
    EXPECT_EQ(d.env.at("MCP_TIMEOUT"), "8000");
    EXPECT_EQ(d.env.at("PATH"), bin.native() + ":/usr/bin:/bin");
    EXPECT_EQ(d.cwd, ws.native() + "\n");
    EXPECT_EQ(d.stdin, "hello");
}

TEST_F(Launch, ClaudeDefaultsKeepMcpTimeoutAndReadTheWorkspaceMcpFile)
{
    // The host already exists when this is set, so the value can reach the agent only because the
    // environment is read at the start of the run.
    ScopedEnv timeout {"MCP_TIMEOUT", "123"};
    write_dump_agent(bin / "claude", dump);
    StartOptions o = claude("manual");
    // Dots and brackets are allowed in a model name.
    o.model = "claude-opus-4.1[1m]";
    o.folder_config = FolderChoice {canonical_ws(), "use"};
    // With "use" the workspace's own servers count too. "my varzo" matches by name and has its
    // blank turned into an underscore, while "files" matches through its argument. The result is
    // in sorted order, not in that of the file.
    write_file(ws / ".mcp.json", R"({"mcpServers":{"my varzo":{},"files":{"args":["Varzo.App"]}}})");
    const auto d = run(o);
    EXPECT_EQ(d.argv,
        concat(claude_head("manual", ""),
            {"--model", "claude-opus-4.1[1m]", "--disallowedTools", "mcp__claude_ai_Varzo,mcp__files,mcp__my_varzo"}));
    EXPECT_EQ(d.env.at("MCP_TIMEOUT"), "123");
}

TEST_F(Launch, CodexConfigurationTextsAndTheUntrustedOverrideInsideARepository)
{
    // The .git folder makes repo the repository root, two levels above the workspace, which
    // decides how far up the override has to reach.
    fs::create_directories(t / "repo/.git");
    open_workspace(t / "repo/sub/ws");
    write_dump_agent(bin / "codex", dump);
    auto o = of("codex");
    // Neither this mode nor the model below would pass for Claude. Codex starts regardless, and
    // neither value turns up in its arguments.
    o.permission_mode = "whatever";
    o.model = "-not-checked";
    const auto plain = run(o);
    const Args head {"app-server", "-c", R"(mcp_servers.varzo.command="/opt/varzo/varzo")", "-c",
        R"(mcp_servers.varzo.args=["--mcp","/d/mcp-endpoint.json","--panel","main"])"};
    EXPECT_EQ(plain.argv, head);
    EXPECT_FALSE(plain.env.contains("CODEX_MANAGED_BY_NPM"));

    const auto root = fs::canonical(t / "repo").native();
    o.folder_config = FolderChoice {root + "/sub/ws/", "ignore"}; // a trailing slash is the same folder
    // The old sink already holds one exit, so waiting on it would not wait for the second run.
    sink = std::make_shared<varzo_test::RecordingSink>();
    agents = with_bridge(sink);
    const auto ignoring = run(o);
    // One override names every folder from the workspace up to the repository root: ws, then sub,
    // then repo.
    EXPECT_EQ(ignoring.argv,
        concat(head,
            {"-c",
                "projects={\"" + root + "/sub/ws\"={trust_level=\"untrusted\"},\"" + root +
                    "/sub\"={trust_level=\"untrusted\"},\"" + root + "\"={trust_level=\"untrusted\"}}"}));
}

TEST_F(Launch, CodexFromItsNpmPackageGetsThePackageVariables)
{
    const auto prefix = t / "npm";
    // This node does nothing, so a dump can exist only if codex.js itself was run. The node merely
    // leads the search to the package under the same prefix.
    write_script(prefix / "bin/node", "exit 0\n");
    const auto package = prefix / "lib/node_modules/@openai/codex";
    write_dump_agent(package / "bin/codex.js", dump);
    host = fixed_host((prefix / "bin").native() + ":/usr/bin:/bin", os::login_shell::process_env());
    const auto d = run(of("codex"));
    // Stops here if there was no dump, because front() on an empty list is undefined.
    ASSERT_FALSE(d.argv.empty());
    EXPECT_EQ(d.argv.front(), "app-server");
    EXPECT_EQ(d.env.at("CODEX_MANAGED_PACKAGE_ROOT"), package.native());
    EXPECT_EQ(d.env.at("CODEX_MANAGED_BY_NPM"), "1");
}

TEST_F(Launch, OpencodeOwnServerAtMajorOneOrUnknownFolderFormFromTwo)
{
    // The bridge becomes a single command list in this format, with keys sorted, and both shell
    // commands and edits are set to ask.
    const std::string config = R"({"mcp":{"varzo":{"command":["/opt/varzo/varzo","--mcp","/d/mcp-endpoint.json",)"
                               R"("--panel","main"],"enabled":true,"type":"local"}},)"
                               R"("permission":{"bash":"ask","edit":"ask"}})";
    struct Case {
        std::string version;
        bool own_server;
    };
    // Major version 1, or a text without a readable version, makes the agent run its own server.
    // From 2 on the fork is described by the folder instead. The number is also found behind
    // "opencode v".
    for (const auto& c :
        std::vector<Case> {{"1.18.33", true}, {"opencode (development build)", true}, {"opencode v2.0.1", false}}) {
        SCOPED_TRACE(c.version);
        write_dump_agent(bin / "opencode", dump, c.version);
        sink = std::make_shared<varzo_test::RecordingSink>();
        agents = with_bridge(sink);
        std::optional<OpenCodeFork> fork;
        // The fork is asked for while the agent is still running, which is why it is fetched in
        // the check and stored outside it.
        const auto d = run(of("opencode"), [&](std::uint64_t id) { fork = agents->fork_of(id, "main").value(); });
        EXPECT_EQ(d.env.at("OPENCODE_CONFIG_CONTENT"), config);
        EXPECT_FALSE(d.env.contains("OPENCODE_DISABLE_PROJECT_CONFIG"));
        ASSERT_TRUE(fork);
        if (c.own_server) {
            // std::get throws if the fork has the other form, which fails the test. Port and
            // password are chosen at each start, so they are compared with what the process
            // received rather than with constants.
            const auto& server = std::get<OpenCodeFork::Server>(fork->form);
            EXPECT_EQ(d.argv, (Args {"acp", "--hostname", "127.0.0.1", "--port", std::to_string(server.port)}));
            EXPECT_NE(server.port, 0);
            EXPECT_TRUE(std::regex_match(server.password, std::regex("[0-9a-f]{32}")));
            EXPECT_EQ(d.env.at("OPENCODE_SERVER_PASSWORD"), server.password);
        } else {
            EXPECT_EQ(d.argv, Args {"acp"});
            // Without a server of its own the agent gets no password either.
            EXPECT_FALSE(d.env.contains("OPENCODE_SERVER_PASSWORD"));
            const auto& folder = std::get<OpenCodeFork::Folder>(fork->form);
            EXPECT_EQ(folder.folder, ws);
            EXPECT_FALSE(folder.ignore_config);
        }
    }
}

TEST_F(Launch, OpencodeIgnoringTheFolderConfiguration)
{
    write_dump_agent(bin / "opencode", dump, "2.1.0");
    // Gives the workspace a configuration file of the kind that the choice below must switch off.
    write_file(ws / "opencode.json", "{}");
    auto o = of("opencode");
    o.folder_config = FolderChoice {canonical_ws(), "ignore"};
    std::optional<OpenCodeFork> fork;
    const auto d = run(o, [&](std::uint64_t id) { fork = agents->fork_of(id, "main").value(); });
    // Both variables are expected, and the fork has to carry the same choice.
    EXPECT_EQ(d.env.at("OPENCODE_DISABLE_PROJECT_CONFIG"), "1");
    EXPECT_EQ(d.env.at("OPENCODE_CONFIG_PROJECT_DISABLE"), "1");
    ASSERT_TRUE(fork);
    EXPECT_TRUE(std::get<OpenCodeFork::Folder>(fork->form).ignore_config);
}

TEST_F(Launch, DeepSeekCliRunsItsEntryScriptWithTheNodeBesideIt)
{
    const auto prefix = t / "npm";
    // The fake stands in for node, so the first argument it records is the entry script. Its
    // version, v24.9.0, is the lowest one the lookup tests accept for dsh.
    write_dump_agent(prefix / "bin/node", dump, "v24.9.0");
    write_file(prefix / "bin/dsh", "");
    const auto entry = prefix / "lib/node_modules/@deepseek-ai/dsh/lib/bin.js";
    write_file(entry, "");
    host = fixed_host((prefix / "bin").native() + ":/usr/bin:/bin", os::login_shell::process_env());
    write_file(ws / ".mcp.json", "{}"); // never refused
    auto o = of("deepseek");
    // Would be a "bad effort" for Claude, but is neither checked nor passed on here.
    o.effort = "LOUD";
    const auto d = run(o);
    EXPECT_EQ(d.argv, (Args {entry.native(), "--profile", "acp"}));
    EXPECT_FALSE(d.env.contains("OPENCODE_CONFIG_CONTENT"));
    EXPECT_FALSE(d.env.contains("MCP_TIMEOUT"));
}

TEST_F(Launch, FolderConfigurationRefusal)
{
    // The workspace, inside a repository, inside the home folder: the home folder's own entry is
    // left out, the repository root's is named by its full path.
    const auto root = t / "repo";
    fs::create_directories(root / ".git");
    const auto home = root / "me";
    // Shadows the fixture's variable for this test only, so that the home folder lies between the
    // repository root and the workspace.
    ScopedEnv home_var {"HOME", home.native()};
    open_workspace(home / "ws");
    write_file(root / ".codex/config.toml", "");
    write_file(home / ".codex/config.toml", "");
    write_file(home / "ws/.codex/hooks.json", "");
    write_file(home / "ws/.mcp.json", "{}");
    const auto canonical = fs::canonical(home / "ws").native();

    const auto codex = start(of("codex"));
    ASSERT_FALSE(codex);
    ordered_json found;
    // Files in the workspace are named relative to it and come first. The .mcp.json there is
    // missing from the list because it does not concern Codex.
    found["found"] = {".codex/hooks.json", (root / ".codex/config.toml").native()};
    found["path"] = canonical;
    EXPECT_EQ(codex.error(), "folder-config:" + found.dump());

    auto o = claude();
    const auto refused = start(o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), R"(folder-config:{"found":[".mcp.json"],"path":")" + canonical + R"("})");
    // A choice made for another folder does not count, so the same refusal comes back.
    o.folder_config = FolderChoice {(t / "other").native(), "ignore"};
    EXPECT_EQ(start(o).error(), refused.error());
    // With a choice for this very folder the start goes on to the search for the program, which is
    // not installed here.
    o.folder_config = FolderChoice {canonical, "use"};
    EXPECT_EQ(start(o).error(), "claude-not-found"); // the check is skipped

    // Outside a repository only the workspace folder itself counts.
    open_workspace(t / "plain/ws");
    // The parent's file must not be found, as no .git folder links it to the workspace. In the
    // workspace the hooks folder is reported as a whole, not the file inside it.
    write_file(t / "plain/.mcp.json", "{}");
    write_file(t / "plain/ws/.claude/hooks/x", "");
    EXPECT_EQ(start(claude()).error(),
        R"(folder-config:{"found":[".claude/hooks"],"path":")" + fs::canonical(t / "plain/ws").native() + R"("})");
}

TEST_F(Launch, ErrorsComeInTheirOrder)
{
    const auto not_started = std::make_shared<Agents>(sink); // the endpoint has no file yet
    // Begins with options that pass the Claude checks, so each case is wrong only in what its
    // function changes.
    auto with = [](std::function<void(StartOptions&)> f) {
        StartOptions o;
        o.permission_mode = "acceptEdits";
        f(o);
        return o;
    };
    struct Case {
        std::string name;
        StartOptions options;
        bool bridge;
        std::string error;
    };
    // Cases with two faults fix the order: the folder configuration is reported before the bridge,
    // the bridge before the provider, the permission mode before the session id. The limits show
    // in pairs as well: a model of 81 bytes is refused, while one of 80 passes and gets as far as
    // "claude-not-found".
    const std::vector<Case> cases {
        {"folder configuration before the bridge", with([](auto&) {}), false, "folder-config:"},
        {"bridge before the provider", with([](auto& o) { o.provider = "gemini"; }), false, "not started"},
        {"provider", with([](auto& o) { o.provider = "Claude"; }), true, "bad provider"},
        {"permission mode first", with([](auto& o) {
             o.permission_mode = "";
             o.resume = "x/y";
         }),
            true, "bad permission mode"},
        {"session id", with([](auto& o) { o.resume = "ab/cd"; }), true, "bad session id"},
        {"session id too long", with([](auto& o) { o.resume = std::string(65, 'a'); }), true, "bad session id"},
        {"resume point without a session", with([](auto& o) { o.resume_at = "ab"; }), true, "bad resume point"},
        {"model beginning with a hyphen", with([](auto& o) { o.model = "-x"; }), true, "bad model"},
        {"model of 81 bytes", with([](auto& o) { o.model = std::string(81, 'm'); }), true, "bad model"},
        {"model with a blank", with([](auto& o) { o.model = "a b"; }), true, "bad model"},
        {"effort in capitals", with([](auto& o) { o.effort = "HIGH"; }), true, "bad effort"},
        {"claude missing", with([](auto& o) { o.model = std::string(80, 'm'); }), true, "claude-not-found"},
        {"codex missing", with([](auto& o) { o.provider = "codex"; }), true, "codex-not-found"},
        {"opencode missing", with([](auto& o) { o.provider = "opencode"; }), true, "opencode-not-found"},
        {"DeepSeek CLI missing", with([](auto& o) { o.provider = "deepseek"; }), true, "dsh-not-found"},
    };
    write_file(t / "conf/ws/.claude/settings.json", "{}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the case whose name begins with "folder" gets the workspace with a settings file.
        // Renaming it would move it to the plain workspace, and it would then fail.
        open_workspace(c.name.starts_with("folder") ? t / "conf/ws" : ws);
        const auto r = agent_start(c.bridge ? *agents : *not_started, host, vault, "main", c.options);
        ASSERT_FALSE(r);
        // Only the beginning is compared, because a folder configuration error continues with the
        // JSON of what was found.
        EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
    // Bridge and provider are both wrong here too, so this error proves that the workspace is
    // checked before either.
    vault.lock()->config.workspace.reset();
    EXPECT_EQ(agent_start(*not_started, host, vault, "main", with([](auto& o) { o.provider = "x"; })).error(),
        "no workspace");
}

TEST(AgentLaunch, OtherServersOfThisProduct)
{
    // The exact name varzo is skipped, but "Varzo" counts. "plain" does not match, since a bare
    // varzo as command is not enough; it takes varzo.app, in any case. Both spellings of the
    // project folder apply, and the second "files" is not repeated in the result.
    const auto user = json::parse(R"({
        "mcpServers": {"varzo": {"command": "/Applications/Varzo.app/x"}, "Varzo": {}, "työ-Varzo.x": {},
                       "files": {"url": "https://varzo.APP/mcp"}, "plain": {"command": "varzo"}},
        "projects": {"/Work/WS/": {"mcpServers": {"local": {"args": ["/opt/Varzo.app"]}}},
                     "/work/ws": {"mcpServers": {"files": {"command": "varzo.app"}}},
                     "/work/other": {"mcpServers": {"elsewhere-varzo": {}}}}})");
    const auto mcp = json::parse(R"({"mcpServers": {"varzo_2": {}, "notes": []}})");
    // In a server name each character other than a letter, digit, hyphen or underscore becomes one
    // underscore, so "työ-Varzo.x" gives "ty_-Varzo_x" even though its ö takes two bytes.
    EXPECT_EQ(other_varzo_servers(user, mcp, project_key("/work/ws/")),
        (std::vector<std::string> {
            "mcp__claude_ai_Varzo", "mcp__Varzo", "mcp__files", "mcp__ty_-Varzo_x", "mcp__local", "mcp__varzo_2"}));
    // A missing user file and a document that is not an object are both tolerated. The fixed first
    // entry is there regardless.
    EXPECT_EQ(
        other_varzo_servers(std::nullopt, json::parse("[1]"), "/w"), std::vector<std::string> {"mcp__claude_ai_Varzo"});
    // Backslashes become slashes, letters become lower case and the final slash goes, so different
    // spellings of one folder give one key.
    EXPECT_EQ(project_key("C:\\Users\\Me\\WS\\"), "c:/users/me/ws");
}

TEST(AgentLaunch, ReadJsonGivesNoneForWhatIsNotJson)
{
    TempDir t;
    write_file(t / "ok.json", R"({"a":1})");
    write_file(t / "bad.json", "{");
    // A lone E9 byte is a letter in Latin-1 but invalid UTF-8, so the parser rejects it.
    write_file(t / "latin1.json", "\"\xE9\"");
    EXPECT_EQ(read_json(t / "ok.json"), json::parse(R"({"a":1})"));
    EXPECT_EQ(read_json(t / "bad.json"), std::nullopt);
    EXPECT_EQ(read_json(t / "latin1.json"), std::nullopt);
    EXPECT_EQ(read_json(t / "missing.json"), std::nullopt);
    // A folder exists but cannot be read as a file, and this too gives nullopt rather than an
    // exception.
    EXPECT_EQ(read_json(t.path()), std::nullopt);
}
