#include "desktop/agent/opencode_server.hpp"

#include "desktop/agent/fake_tools.hpp"
#include "desktop/agent/http_fake.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace app_lib::desktop::agent;
using namespace app_lib::desktop;
using namespace std::chrono_literals;
using varzo_test::HttpFake;
using varzo_test::ScopedEnv;
using varzo_test::TempDir;
using varzo_test::write_fake_opencode;
using varzo_test::write_file;
namespace fs = std::filesystem;

namespace {

HttpFake::Answer raw(std::string bytes)
{
    return {std::move(bytes)};
}

std::string outcome(const std::expected<HttpAnswer, std::string>& a)
{
    if (!a)
        return "error: " + a.error();
    return std::to_string(a->status) + (a->json ? " json " : " text ") + a->body;
}

}

TEST(OpencodeRequest, WritesTheDocumentedRequestBytes)
{
    HttpFake fake([](const auto&) { return HttpFake::reply(200, "{}"); });
    ASSERT_TRUE(opencode_request(fake.port(), "s3cret", "DELETE", "/auth/x", ""));
    ASSERT_TRUE(opencode_request(fake.port(), "s3cret", "PUT", "/auth/opencode", R"({"key":"ü"})"));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto head = [&](std::string_view line, std::size_t length) {
        return std::string(line) + "\r\nHost: 127.0.0.1:" + std::to_string(fake.port()) +
            "\r\nAuthorization: Basic b3BlbmNvZGU6czNjcmV0\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    };
    EXPECT_EQ(requests[0].raw, head("DELETE /auth/x HTTP/1.1", 0));
    EXPECT_EQ(requests[1].raw, head("PUT /auth/opencode HTTP/1.1", 12) + R"({"key":"ü"})");
    EXPECT_EQ(basic_credentials(""), "b3BlbmNvZGU6");
}

TEST(OpencodeRequest, ReadsAnswersWhateverTheirStatus)
{
    struct Case {
        std::string answer;
        std::string expected;
    };
    const std::vector<Case> cases {
        {"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: Chunked\r\ncontent-type: Application/JSON; charset=utf-8\r\n\r\n"
         "4\r\nab\xC3\xA9\r\n0\r\n\r\n",
            "200 json ab\xC3\xA9"},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 99\r\n\r\nUnauthorized", "401 text Unauthorized"},
        {"HTTP/1.1 500 X\r\nContent-Type: text/plain\r\nContent-Type: application/json\r\n\r\n{}", "500 text {}"},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", "error: bad response"},
        {"HTTP/1.1 OK\r\n\r\n", "error: bad status"},
        {"HTTP/1.1 70000 OK\r\n\r\n", "error: bad status"},
        {"", "error: bad response"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n50\r\nab\r\n0\r\n\r\n", "error: short chunk"},
        {"HTTP/1.1 200 OK\r\n\r\n\xFF", "error: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        HttpFake fake([&](const auto&) { return raw(c.answer); });
        EXPECT_EQ(outcome(opencode_request(fake.port(), "pw", "GET", "/", "")), c.expected);
    }
}

TEST(OpencodeRequest, ConnectionAndReadFailuresAnswerTheSystemText)
{
    const auto port = reserve_port();
    ASSERT_TRUE(port);
    EXPECT_EQ(outcome(opencode_request(*port, "pw", "GET", "/", "")), "error: Connection refused (os error 111)");
    HttpFake silent([](const auto&) { return HttpFake::Answer {"", true}; });
    EXPECT_EQ(outcome(opencode_request(silent.port(), "pw", "GET", "/", "", 300ms)),
        "error: Resource temporarily unavailable (os error 11)");
}

TEST(OpencodeRequest, AnAnswerWithItsLengthEndsThoughTheServerKeepsTheConnection)
{
    // opencode 1.x keeps the connection of its HTML pages open despite "Connection: close".
    HttpFake held([](const auto&) {
        return HttpFake::Answer {"HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length:  5\r\n\r\n<p>x</p>", true};
    });
    EXPECT_EQ(outcome(opencode_request(held.port(), "pw", "GET", "/api/info", "", 2s)), "200 text <p>x<");
    HttpFake chunked([](const auto&) {
        return HttpFake::Answer {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n1\r\na\r\n0\r\n\r\n", true};
    });
    EXPECT_EQ(outcome(opencode_request(chunked.port(), "pw", "GET", "/", "", 300ms)),
        "error: Resource temporarily unavailable (os error 11)");
}

TEST(OpencodeDechunk, Table)
{
    struct Case {
        std::string text;
        std::string expected; // "!" + error
    };
    const std::vector<Case> cases {
        {"4\r\nabcd\r\n0\r\n\r\n", "abcd"}, {"4;name=value\r\nabcd\r\n0\r\n", "abcd"},
        {" A \r\n0123456789\r\n+0\r\ntrailer: x\r\n\r\n", "0123456789"}, {"2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", "abcde"},
        {"", "!bad chunk"}, {"4", "!bad chunk"}, {"g\r\nabcd\r\n0\r\n\r\n", "!bad chunk size"},
        {"\r\n\r\n", "!bad chunk size"}, {"+\r\n", "!bad chunk size"}, {"-1\r\nx\r\n", "!bad chunk size"},
        {"0x4\r\nabcd\r\n", "!bad chunk size"}, {"10000000000000000\r\nx\r\n", "!bad chunk size"},
        {"4\r\nabcdXX0\r\n\r\n", "!bad chunk end"}, {"ff\r\nabcd\r\n0\r\n\r\n", "!short chunk"},
        {"1\r\n\xC3\xA9\r\n0\r\n\r\n", "!short chunk"}, // ends inside a character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = dechunk(c.text);
        EXPECT_EQ(r ? *r : "!" + r.error(), c.expected);
    }
}

TEST(OpencodeApi, NewerOlderOrNotReady)
{
    struct Case {
        std::string name;
        HttpFake::Answer info;
        HttpFake::Answer auth;
        std::optional<ApiGeneration> expected;
    };
    const std::vector<Case> cases {
        {"info with a version", HttpFake::reply(200, R"({"version":"2.0.0"})"), HttpFake::reply(500, ""),
            ApiGeneration::Newer},
        {"info 404, auth JSON", HttpFake::reply(404, "nope", "text/plain"), HttpFake::reply(200, "[]"),
            ApiGeneration::Older},
        {"info as HTML", HttpFake::reply(200, "<html>", "text/html"), HttpFake::reply(200, "{}"), ApiGeneration::Older},
        {"info without version, auth 404", HttpFake::reply(200, R"({"name":"x"})"), HttpFake::reply(404, "{}"),
            std::nullopt},
        {"version not a text", HttpFake::reply(200, R"({"version":2})"), HttpFake::reply(200, "not json"),
            std::nullopt},
        {"auth not JSON-typed", HttpFake::reply(404, ""), HttpFake::reply(200, "{}", "text/plain"), std::nullopt},
        {"401 everywhere", HttpFake::reply(401, "Unauthorized", "text/plain"),
            HttpFake::reply(401, "Unauthorized", "text/plain"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpFake fake([&](const HttpFake::Request& r) { return r.path == "/api/info" ? c.info : c.auth; });
        EXPECT_EQ(opencode_api(fake.port(), "pw"), c.expected);
    }
    const auto closed = reserve_port();
    EXPECT_EQ(opencode_api(*closed, "pw"), std::nullopt);
}

TEST(OpencodePassword, ThirtyTwoHexDigitsNewEachTime)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto p = random_password();
        EXPECT_TRUE(std::regex_match(p, std::regex("[0-9a-f]{32}"))) << p;
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(OpencodeVersion, MajorOfTheVersionOutput)
{
    EXPECT_EQ(major_of("opencode v2.3.1\n"), 2u);
    EXPECT_EQ(major_of("1.18.33"), 1u);
    EXPECT_EQ(major_of("vv10"), 10u);
    EXPECT_EQ(major_of("opencode dev-build"), std::nullopt);
    EXPECT_EQ(major_of("99999999999.1"), std::nullopt);
    EXPECT_EQ(major_of(""), std::nullopt);
}

TEST(OpencodeSignins, TheSignInFileKeysAscending)
{
    TempDir t;
    std::map<std::string, std::string> vars {{"HOME", (t / "home").native()}};
    const EnvLookup env = [&](std::string_view k) -> std::optional<std::string> {
        auto it = vars.find(std::string(k));
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_TRUE(opencode_signins(env).empty());
    write_file(t / "home/.local/share/opencode/auth.json", R"({"zai":{},"anthropic":{"type":"oauth"},"opencode":1})");
    EXPECT_EQ(opencode_signins(env), (std::vector<std::string> {"anthropic", "opencode", "zai"}));
    vars["XDG_DATA_HOME"] = (t / "data").native();
    write_file(t / "data/opencode/auth.json", R"(["not", "an object"])");
    EXPECT_TRUE(opencode_signins(env).empty());
    write_file(t / "data/opencode/auth.json", R"({"b":1,"a":2})");
    EXPECT_EQ(opencode_signins(env), (std::vector<std::string> {"a", "b"}));
    vars.clear();
    EXPECT_TRUE(opencode_signins(env).empty());
}

namespace {

struct Serve : varzo_test::FakeToolsTest {
    int fake_pid() { return std::stoi(varzo_test::read_text(state / "pid")); }
    nlohmann::json fake_env() { return nlohmann::json::parse(varzo_test::read_text(state / "env.json")); }
};

}

TEST_F(Serve, StartsInTheFolderAndEndsTheProcessWithItsRecord)
{
    write_fake_opencode(bin, state, {{"FAKE_API", "newer"}, {"FAKE_READY_AFTER", "3"}});
    write_file(state / "credentials.json", R"({"openai":{},"anthropic":{}})");
    fs::create_directories(t / "ws");
    int pid = 0;
    {
        auto server = opencode_serve(host, t / "ws", true);
        ASSERT_TRUE(server) << server.error();
        EXPECT_EQ(server->generation(), ApiGeneration::Newer);
        pid = fake_pid();
        const auto env = fake_env();
        EXPECT_EQ(env["args"],
            nlohmann::json({"serve", "--hostname", "127.0.0.1", "--port", std::to_string(server->port())}));
        EXPECT_EQ(env["cwd"], (t / "ws").native());
        EXPECT_EQ(env["OPENCODE_SERVER_PASSWORD"], server->password());
        EXPECT_EQ(env["OPENCODE_PASSWORD"], server->password());
        EXPECT_EQ(env["OPENCODE_DISABLE_PROJECT_CONFIG"], "1");
        EXPECT_EQ(env["OPENCODE_CONFIG_PROJECT_DISABLE"], "1");
        // the listing comes chunked; the element without an id is skipped
        EXPECT_EQ(server_signins(*server, host.env).value(), (std::vector<std::string> {"openai", "anthropic"}));
        EXPECT_TRUE(varzo_test::process_alive(pid));
    }
    EXPECT_FALSE(varzo_test::process_alive(pid));
}

TEST_F(Serve, OlderServersListTheSignInFile)
{
    write_fake_opencode(bin, state, {{"FAKE_API", "older"}});
    write_file(t / "data/opencode/auth.json", R"({"x":{}})");
    auto server = opencode_serve(host, std::nullopt, false);
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(server->generation(), ApiGeneration::Older);
    EXPECT_TRUE(fake_env()["OPENCODE_DISABLE_PROJECT_CONFIG"].is_null());
    EXPECT_EQ(server_signins(*server, host.env).value(), std::vector<std::string> {"x"});
}

TEST_F(Serve, AServerThatRefusesThePasswordNeverStarts)
{
    write_fake_opencode(bin, state, {{"FAKE_API", "unauthorized"}});
    // 100 polls: the fake (a Node script) may take seconds to listen on a busy machine.
    const auto server = opencode_serve(host, std::nullopt, false, ServeLimits {100, 50ms, 2000ms, 30000ms});
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error(), "opencode serve did not start");
    EXPECT_FALSE(varzo_test::process_alive(fake_pid()));
    // the polls that reached the server asked both paths with the server's password, and were refused
    const auto requests = logged();
    ASSERT_FALSE(requests.empty());
    EXPECT_LE(requests.size(), 200u);
    const auto password = fake_env()["OPENCODE_SERVER_PASSWORD"].get<std::string>();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        EXPECT_EQ(r["url"], i % 2 == 0 ? "/api/info" : "/provider/auth");
        EXPECT_EQ(r["auth"], "Basic " + basic_credentials(password));
    }
}

TEST_F(Serve, APortHeldByAProgramThatNeverAnswersGivesUpAtTheDeadline)
{
    // Each poll reads with the short poll limit, so the start ends by its deadline instead of
    // 100 polls of the 30 s request limit.
    write_fake_opencode(bin, state, {{"FAKE_API", "silent"}});
    const auto t0 = std::chrono::steady_clock::now();
    const auto server = opencode_serve(host, std::nullopt, false, ServeLimits {100, 200ms, 500ms, 2000ms});
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error(), "opencode serve did not start");
    EXPECT_LT(took, 10s);
}

TEST_F(Serve, Failures)
{
    EXPECT_EQ(opencode_serve(host, std::nullopt, false).error(), "opencode-not-found");
    write_fake_opencode(bin, state, {});
    EXPECT_EQ(opencode_serve(host, t / "missing", false).error(), "No such file or directory (os error 2)");
}

TEST_F(Serve, MajorVersionThroughTheCommand)
{
    write_fake_opencode(bin, state, {{"FAKE_VERSION", "opencode v2.4.0"}});
    EXPECT_EQ(opencode_major(host, bin / "opencode", false), 2u);
    EXPECT_EQ(opencode_major(host, bin / "missing", false), std::nullopt);
}

TEST(OpencodeCredentials, ListingFailures)
{
    struct Case {
        HttpFake::Answer answer;
        std::string expected;
    };
    const std::vector<Case> cases {
        {HttpFake::reply(401, "no", "text/plain"), "credentials: 401"},
        {HttpFake::reply(200, "[]"), "credentials: bad answer"},
        {HttpFake::reply(200, R"({"data":{}})"), "credentials: bad answer"},
        {HttpFake::reply(200, "nope", "text/plain"), "credentials: bad answer"},
    };
    for (const auto& c : cases) {
        HttpFake fake([&](const HttpFake::Request& r) {
            return r.path == "/api/info" ? HttpFake::reply(200, R"({"version":"2"})") : c.answer;
        });
        auto newer = OpenCodeServer(nullptr, app_lib::base::UniqueFd(), fake.port(), "pw");
        newer.set_generation(ApiGeneration::Newer);
        const auto r = server_signins(newer, os::login_shell::process_env());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected);
    }
}
