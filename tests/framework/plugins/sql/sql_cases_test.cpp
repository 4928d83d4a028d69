// Runs the shared SQL plug-in cases (tests/fixtures/sql_plugin_cases.json, described in the
// README beside it) against the native plug-in, through its command layer.
#include "framework/plugins/sql/sql_plugin.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "framework/plugins/sql/sql_request.hpp"

namespace app_lib::framework::plugins::sql {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Runs one command straight through run, with no responder, and gives back either the reply as
// JSON or the plug-in's error text, so a step can check both outcomes.
std::expected<json, std::string> call(SqlPlugin& plugin, std::string_view cmd, const json& args)
{
    auto reply = plugin.run(cmd, json_request(args));
    if (!reply)
        return std::unexpected(reply.error());
    return json(json_of(*reply));
}

TEST(SqlPluginCases, SharedFixture)
{
    std::ifstream in(fs::path(VARZO_SOURCE_DIR) / "tests/fixtures/sql_plugin_cases.json");
    ASSERT_TRUE(in) << "tests/fixtures/sql_plugin_cases.json is missing";
    auto fixture = json::parse(in);
    ASSERT_EQ(fixture.at("version"), 1);
    ASSERT_FALSE(fixture.at("cases").empty());
    // Outside the loop, so it outlives every plug-in that is built with it.
    Runtime runtime;
    auto root = fs::temp_directory_path() / ("varzo-sql-cases-" + std::to_string(::getpid()));
    int index = 0;
    for (const auto& c : fixture.at("cases")) {
        const auto name = c.at("name").get<std::string>();
        SCOPED_TRACE(name);
        // Each case gets an empty folder of its own, numbered from 0, so no database carries over
        // from one case to the next.
        auto folder = root / std::to_string(index++);
        fs::remove_all(folder);
        SqlPlugin plugin(std::make_shared<Databases>(folder), runtime);
        // Filled by a load step from its answer; the later steps of the case send it as their db.
        std::string handle;
        int s = 0;
        for (const auto& step : c.at("steps")) {
            SCOPED_TRACE("step " + std::to_string(s++));
            const auto cmd = step.at("cmd").get<std::string>();
            if (cmd == "rollbackUntilClean") {
                // Stops at the first ROLLBACK that succeeds, after at most twelve tries. SQLite
                // refuses a ROLLBACK when no transaction is open, so failures here are not
                // counted; the check below decides.
                for (int i = 0; i < 12; ++i)
                    if (call(plugin, "execute", {{"db", handle}, {"query", "ROLLBACK"}, {"values", json::array()}}))
                        break;
                // BEGIN IMMEDIATE asks for the write lock at once, so it fails while another
                // connection still holds a write transaction. The ROLLBACK in the same query
                // leaves nothing open behind it.
                auto clean = call(plugin, "execute",
                    {{"db", handle}, {"query", "BEGIN IMMEDIATE;\nROLLBACK"}, {"values", json::array()}});
                EXPECT_TRUE(clean) << (clean ? "" : clean.error());
                continue;
            }
            json args {{"db", cmd == "load" ? step.at("db").get<std::string>() : handle}};
            if (step.contains("query"))
                args["query"] = step["query"];
            // Execute and select get an empty values array unless the step sets omitValues, which
            // sends the call without that key. A step with both would contradict itself.
            const bool omit = step.value("omitValues", false);
            ASSERT_FALSE(omit && step.contains("values")) << "omitValues with values";
            if (step.contains("values"))
                args["values"] = step["values"];
            else if (!omit && (cmd == "execute" || cmd == "select"))
                args["values"] = json::array();
            auto answer = call(plugin, cmd, args);
            if (step.contains("expectError")) {
                ASSERT_FALSE(answer) << "answered " << answer->dump();
                // The fixture gives a part of the error text, matched without regard to case.
                EXPECT_NE(lower(answer.error()).find(lower(step["expectError"].get<std::string>())), std::string::npos)
                    << answer.error();
                continue;
            }
            ASSERT_TRUE(answer) << answer.error();
            if (cmd == "load")
                handle = answer->get<std::string>();
            if (step.contains("expect")) {
                EXPECT_EQ(*answer, step["expect"]);
            }
            if (step.contains("expectRowsAffected")) {
                // The answer to an execute is an array with the affected row count first.
                EXPECT_EQ(answer->at(0), step["expectRowsAffected"]);
            }
        }
    }
    fs::remove_all(root);
}

}
}
