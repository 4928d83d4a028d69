/*
 * Exercises how provider keys are cleaned, stored, looked up and checked against the balance
 * service. The plain tests pass a map of variables through env_of, so the lookups never depend on
 * the real environment. KeyCheckRun goes further: its host finds a wrapper around the real node,
 * whose request reaches a loopback server that answers by bearer key. Outcomes of such checks are
 * remembered for the life of the process, so a key used in one test must not be reused in another.
 * The last tests send keys to a fake opencode and read back its request log.
 */
#include "desktop/agent/keys.hpp"
#include "desktop/agent/lookup.hpp"

#include "desktop/agent/fake_tools.hpp"
#include "desktop/agent/http_fake.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using namespace app_lib::desktop::agent;
using namespace app_lib::desktop;
using varzo_test::HttpFake;
using varzo_test::read_text;
using varzo_test::ScopedEnv;
using varzo_test::TempDir;
using varzo_test::write_file;
using varzo_test::write_script;
namespace fs = std::filesystem;

namespace {

using Vars = std::map<std::string, std::string>;

// The lambda holds its own copy of the map. A test that changes its Vars afterwards must call
// env_of again, or the lookup keeps giving the old values.
EnvLookup env_of(const Vars& vars)
{
    return [vars](std::string_view k) -> std::optional<std::string> {
        auto it = vars.find(std::string(k));
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
}

// The mask drops the file type bits and keeps the permissions. The buffer starts zeroed, so a path
// that cannot be read shows up as mode 0 rather than as a plausible 0600 or 0700.
mode_t mode_of(const fs::path& p)
{
    struct stat st { };
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}

TEST(ProviderKeys, CleaningDropsWhiteSpaceAndControls)
{
    // The no-break space, the ideographic space and U+0085 take several bytes each in UTF-8, so
    // cleaning has to recognise whole characters. Blanks inside the key go as well: "ab c" ends up
    // as "abc".
    EXPECT_EQ(clean_key("  sk-ab c\u00a0d\u3000e\x07\u0085\r\n"), "sk-abcde");
    EXPECT_EQ(clean_key(" \n\t"), "");
}

TEST(ProviderKeys, EnvFileLines)
{
    struct Case {
        std::string name;
        std::string old_text;
        std::optional<std::string> key;
        std::string expected;
    };
    // A key line has exactly the name DEEPSEEK_API_KEY before its equals sign, with blanks allowed
    // around it. The first such line is replaced in place with its own line ending and later ones
    // are dropped, which is why "older" vanishes. Without a key line the new one is appended. A
    // key of nullopt removes the lines and adds nothing.
    const std::vector<Case> cases {
        {"CRLF kept, key at the first key line",
            "A=1\r\nDEEPSEEK_API_KEY=old\r\nB=2\r\n  DEEPSEEK_API_KEY = older \r\n", "new",
            "A=1\r\nDEEPSEEK_API_KEY=new\r\nB=2\r\n"},
        {"other names stay", "DEEPSEEK_API_KEY_2=x\nexport DEEPSEEK_API_KEY=y\nDEEPSEEK_API_KEY\n", "k",
            "DEEPSEEK_API_KEY_2=x\nexport DEEPSEEK_API_KEY=y\nDEEPSEEK_API_KEY\nDEEPSEEK_API_KEY=k\n"},
        {"removing the only key line", "DEEPSEEK_API_KEY=x\n", std::nullopt, ""},
        {"no final line break", "A=1\nDEEPSEEK_API_KEY=x", std::nullopt, "A=1\n"},
        {"empty file", "", "k", "DEEPSEEK_API_KEY=k\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_env_key(c.old_text, c.key), c.expected) << c.name;
}

TEST(ProviderKeys, WritingCreatesAPrivateFolderAndFile)
{
    TempDir t;
    const auto env = env_of({{"HOME", (t / "home").native()}});
    ASSERT_TRUE(write_dsh_env_key(env, "sk-1"));
    EXPECT_EQ(read_text(t / "home/.dsh/.env"), "DEEPSEEK_API_KEY=sk-1\n");
    EXPECT_EQ(mode_of(t / "home/.dsh"), 0700u);
    EXPECT_EQ(mode_of(t / "home/.dsh/.env"), 0600u);
    ::chmod((t / "home/.dsh/.env").c_str(), 0644);
    // Removing the key leaves an empty file in place, and the write also narrows the mode from the
    // 0644 set just above back to 0600.
    ASSERT_TRUE(write_dsh_env_key(env, std::nullopt));
    EXPECT_EQ(read_text(t / "home/.dsh/.env"), "");
    EXPECT_EQ(mode_of(t / "home/.dsh/.env"), 0600u);

    EXPECT_EQ(write_dsh_env_key(env_of({}), "k").error(), "no home folder");
    // DSH_HOME names a regular file here, so nothing can be created beneath it and the system
    // error text comes back as the error.
    write_file(t / "file", "");
    EXPECT_EQ(
        write_dsh_env_key(env_of({{"DSH_HOME", (t / "file").native()}}), "k").error(), "Not a directory (os error 20)");
}

TEST(ProviderKeys, TheKeyInEffect)
{
    TempDir t;
    const auto h = t / "dsh";
    Vars vars {{"DSH_HOME", h.native()}};
    EXPECT_EQ(dsh_key(env_of(vars)), std::nullopt);
    // The value null counts as no key, so the search goes on to the second line, where blanks and
    // quotes around the value are removed.
    write_file(h / ".env", "DEEPSEEK_API_KEY=null\nDEEPSEEK_API_KEY = 'sk-env' \n");
    EXPECT_EQ(dsh_key(env_of(vars)), "sk-env");
    // The variable wins over the .env file. It is trimmed but, unlike a value in the file, keeps
    // its quotes.
    vars["DEEPSEEK_API_KEY"] = " \"sk-var\" ";
    EXPECT_EQ(dsh_key(env_of(vars)), "\"sk-var\"");
    write_file(h / ".credentials.yaml", "profile: x\nrefs:\n  DEEPSEEK_API_KEY: \"~\"\n");
    EXPECT_EQ(dsh_key(env_of(vars)), "\"sk-var\""); // "~" yields nothing there
    // The credentials file wins over both other sources, but only through entries under refs. The
    // indented line before refs is ignored, lines without a colon are skipped, and quotes around
    // name and value are removed.
    write_file(h / ".credentials.yaml",
        "  DEEPSEEK_API_KEY: outside\nrefs:\n\tOTHER: 1\n  no colon\n  'DEEPSEEK_API_KEY' : 'sk-yaml'\n");
    EXPECT_EQ(dsh_key(env_of(vars)), "sk-yaml");
    // The blank line ends the refs block, so the entry after it is not seen. With the variable
    // erased as well, the lookup falls back to the .env file.
    write_file(h / ".credentials.yaml", "refs:\n\n  DEEPSEEK_API_KEY: after-a-blank-line\n");
    vars.erase("DEEPSEEK_API_KEY");
    EXPECT_EQ(dsh_key(env_of(vars)), "sk-env");
    // USERPROFILE is preferred to HOME. A DSH_HOME that is set but empty still counts as set, so
    // it gives an empty path instead of falling back to HOME.
    EXPECT_EQ(dsh_home(env_of({{"USERPROFILE", "/u"}, {"HOME", "/h"}})), fs::path("/u/.dsh"));
    EXPECT_EQ(dsh_home(env_of({{"DSH_HOME", ""}, {"HOME", "/h"}})), fs::path(""));
}

TEST(ProviderKeys, OutcomesOfTheCheckOutput)
{
    // The output holds the HTTP status and then the availability, or a hyphen when there is none.
    // The status is decisive first: "500 true" stays Unchecked, and only a 200 lets true or false
    // choose between Ok and NoBalance.
    const std::vector<std::pair<std::string, KeyCheck>> cases {{"401 false\n", KeyCheck::KeyInvalid},
        {"403 -", KeyCheck::KeyInvalid}, {"200 true\n", KeyCheck::Ok}, {"200 false", KeyCheck::NoBalance},
        {"402 -", KeyCheck::NoBalance}, {"200 undefined", KeyCheck::Unchecked}, {"200 -", KeyCheck::Unchecked},
        {"error -", KeyCheck::Unchecked}, {"", KeyCheck::Unchecked}, {"500 true", KeyCheck::Unchecked}};
    for (const auto& [output, outcome] : cases)
        EXPECT_EQ(outcome_of(output), outcome) << output;
}

TEST(ProviderKeys, TheBalanceEndpointOverrideIsLoopbackOnly)
{
    EXPECT_EQ(balance_endpoint(env_of({})), "https://api.deepseek.com/user/balance");
    EXPECT_EQ(balance_endpoint(env_of({{"VARZO_DEEPSEEK_API", "http://127.0.0.1:8080"}})),
        "http://127.0.0.1:8080/user/balance");
    for (const char* refused : {"http://example.com", "http://127.0.0.1:80/x",
             "http://127.0.0.1:", "https://127.0.0.1:1", "http://127.0.0.1:123456"})
        EXPECT_EQ(balance_endpoint(env_of({{"VARZO_DEEPSEEK_API", refused}})), "https://api.deepseek.com/user/balance")
            << refused;
}

namespace {

// The real node -e script against a loopback balance server that counts its requests. The
// node on the host's path records its arguments first.
struct KeyCheckRun : ::testing::Test {
    // Members are initialised in the order they are declared, and later ones use earlier ones: bin
    // needs t, vars needs the port of balance, host needs bin and vars. Keep that order when
    // adding fields.
    TempDir t;
    fs::path bin = t / "bin";
    std::map<std::string, std::pair<int, std::string>> answers; // key -> (status, body)
    HttpFake balance {[this](const HttpFake::Request& r) {
        const auto at = r.raw.find("Authorization: Bearer ");
        // 22 is the length of "Authorization: Bearer ", so the key runs from there to the carriage
        // return ending the header. A missing header gives an empty key, which gets the 500 answer
        // like any unknown key.
        const auto key = at == std::string::npos ? "" : r.raw.substr(at + 22, r.raw.find('\r', at) - at - 22);
        const auto it = answers.find(key);
        return it == answers.end() ? HttpFake::reply(500, "{}") : HttpFake::reply(it->second.first, it->second.second);
    }};
    Vars vars {{"VARZO_DEEPSEEK_API", "http://127.0.0.1:" + std::to_string(balance.port())},
        {"DSH_HOME", (t / "dsh").native()}};
    Host host = fixed_host(bin.native(), env_of(vars));

    void SetUp() override
    {
        // Arguments are written with a NUL after each, so one that contains line breaks stays
        // whole. Appending keeps the arguments of every run in the test, and exec then hands over
        // to the real node.
        write_script(bin / "node",
            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + (t / "argv").native() + "'\nexec '" +
                varzo_test::machine_node().native() + "' \"$@\"\n");
    }
    // Tells a remembered outcome from a fresh check: only the latter raises the count.
    std::size_t requests() { return balance.requests().size(); }
};

}

TEST_F(KeyCheckRun, OutcomesAreRememberedOnlyForOkAndInvalid)
{
    // Distinct keys per test: the remembered outcomes live as long as the process.
    answers["sk-ok-a1"] = {200, R"({"is_available":true,"balance_infos":[]})"};
    answers["sk-bad-a1"] = {401, R"({"error":"no"})"};
    answers["sk-empty-a1"] = {402, "payment required"};
    answers["sk-zero-a1"] = {200, R"({"is_available":false})"};
    answers["sk-odd-a1"] = {200, R"({"other":1})"};

    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-ok-a1"), KeyCheck::Ok);
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-ok-a1"), KeyCheck::Ok);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-bad-a1"), KeyCheck::KeyInvalid);
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-bad-a1"), KeyCheck::KeyInvalid);
    EXPECT_EQ(requests(), 2u);
    // NoBalance is not remembered, so both calls reach the server and the count goes from 2 to 4.
    // A topped-up account is thus noticed at the next check.
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-empty-a1"), KeyCheck::NoBalance);
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-empty-a1"), KeyCheck::NoBalance);
    EXPECT_EQ(requests(), 4u);
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-zero-a1"), KeyCheck::NoBalance);
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-odd-a1"), KeyCheck::Unchecked);

    const auto first = balance.requests().front();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.path, "/user/balance");
    EXPECT_TRUE(first.raw.contains("\r\nAuthorization: Bearer sk-ok-a1\r\n")) << first.raw;
    EXPECT_TRUE(first.raw.contains("\r\nAccept: application/json\r\n")) << first.raw;
    // The key travels in the child's environment only, never on its command line.
    for (const auto& arg : varzo_test::read_nul_list(t / "argv"))
        EXPECT_FALSE(arg.contains("sk-")) << arg;
    // Giving the key to the child must not set it in this process, where later children would
    // inherit it.
    EXPECT_EQ(std::getenv("VARZO_DSH_KEY"), nullptr);
}

TEST_F(KeyCheckRun, AnUnreachableProviderLeavesTheKeyUnchecked)
{
    vars["VARZO_DEEPSEEK_API"] = "http://127.0.0.1:1";
    // The host still holds a copy of the old variables, so it is rebuilt to pick up the new
    // address.
    host = fixed_host(bin.native(), env_of(vars));
    EXPECT_EQ(checked_deepseek_key(host, bin / "node", "sk-unreachable-b1"), KeyCheck::Unchecked);
    EXPECT_EQ(checked_deepseek_key(host, bin / "missing-node", "sk-unreachable-b1"), KeyCheck::Unchecked);
}

TEST_F(KeyCheckRun, TheDeepSeekKeyCommand)
{
    answers["sk-good-c1"] = {200, R"({"is_available":true})"};
    answers["sk-refused-c1"] = {403, "{}"};
    answers["sk-broke-c1"] = {402, "{}"};

    EXPECT_EQ(agent_deepseek_key(host, " sk-good-c1\r\n"), "ok");
    EXPECT_EQ(read_text(t / "dsh/.env"), "DEEPSEEK_API_KEY=sk-good-c1\n");
    EXPECT_EQ(agent_deepseek_key(host, "sk-good-c1"), "ok");
    EXPECT_EQ(requests(), 1u); // a known ok key sends nothing

    // A refused key leaves the previous one in the file, whereas a key without balance is still
    // stored.
    EXPECT_EQ(agent_deepseek_key(host, "sk-refused-c1").error(), "key-invalid");
    EXPECT_EQ(read_text(t / "dsh/.env"), "DEEPSEEK_API_KEY=sk-good-c1\n"); // nothing written
    EXPECT_EQ(agent_deepseek_key(host, "sk-broke-c1"), "noBalance");
    EXPECT_EQ(read_text(t / "dsh/.env"), "DEEPSEEK_API_KEY=sk-broke-c1\n");

    const auto before = requests();
    // These are turned down before any request: nothing left after cleaning, a slash, a character
    // outside ASCII. The unchanged count below proves it.
    for (const char* bad : {"", " \n ", "sk/slash", "sk-ü"})
        EXPECT_EQ(agent_deepseek_key(host, bad).error(), "key-invalid") << bad;
    EXPECT_EQ(agent_deepseek_key(host, std::string(513, 'k')).error(), "key-invalid");
    EXPECT_EQ(requests(), before);

    // Without any node the key is stored unchecked.
    fs::remove(bin / "node");
    EXPECT_EQ(agent_deepseek_key(host, "sk-nonode-c1"), "unchecked");
    EXPECT_EQ(read_text(t / "dsh/.env"), "DEEPSEEK_API_KEY=sk-nonode-c1\n");
}

namespace {

using OpencodeKey = varzo_test::FakeToolsTest;

}

TEST_F(OpencodeKey, NewerWaitsForTheProviderThenConnectsTheKey)
{
    varzo_test::write_fake_opencode(bin, state, {{"FAKE_API", "newer"}});
    EXPECT_EQ(agent_opencode_key(host, " key-1 \n"), true);
    const auto requests = logged();
    // How many requests come before the provider appears is not fixed, so the checks index from
    // the end of the log.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2]["url"], "/api/integration/opencode");
    EXPECT_EQ(requests.back()["method"], "POST");
    EXPECT_EQ(requests.back()["url"], "/api/integration/opencode/connect/key");
    EXPECT_EQ(requests.back()["body"], R"({"key":"key-1"})");
}

TEST_F(OpencodeKey, OlderAcceptsOnlyTheBodyTrue)
{
    varzo_test::write_fake_opencode(bin, state, {{"FAKE_API", "older"}});
    // A slash and a quote are allowed here, unlike in the DeepSeek command, so the quote must be
    // escaped in the JSON body.
    EXPECT_EQ(agent_opencode_key(host, "key/with\"quote"), true);
    EXPECT_EQ(logged().back()["body"], R"({"key":"key/with\"quote","type":"api"})");
    EXPECT_EQ(read_text(t / "data/opencode/auth.json"), R"({"opencode":{"key":"key/with\"quote","type":"api"}})");
    varzo_test::write_fake_opencode(bin, state, {{"FAKE_API", "older"}, {"FAKE_REFUSE_KEY", "1"}});
    // A refusal by the server is a result of false, not an error.
    EXPECT_EQ(agent_opencode_key(host, "key-2"), false);
}

TEST_F(OpencodeKey, RefusalsBeforeAnyServer)
{
    // The key is judged before opencode is searched for, so only the last call, with an acceptable
    // key, gets as far as the missing program.
    EXPECT_EQ(agent_opencode_key(host, " \r\n").error(), "bad key");
    EXPECT_EQ(agent_opencode_key(host, std::string(513, 'k')).error(), "bad key");
    EXPECT_EQ(agent_opencode_key(host, "key").error(), "opencode-not-found");
}
