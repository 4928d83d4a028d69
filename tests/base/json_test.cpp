#include "base/json.hpp"

#include <string>

#include <gtest/gtest.h>

namespace app_lib::base {
namespace {

std::string nested(std::size_t levels, std::string_view open, std::string_view inner, std::string_view close)
{
    std::string text;
    text.reserve(levels * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < levels; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

TEST(ParseJson, NestingIsBoundedWhileParsing)
{
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {nested(kJsonDepthLimit, "[", "1", "]"), true},
        {nested(kJsonDepthLimit + 1, "[", "1", "]"), false},
        {nested(kJsonDepthLimit, "{\"a\":", "1", "}"), true},
        {nested(kJsonDepthLimit + 1, "{\"a\":", "1", "}"), false},
        {nested(1'000, "[", "", "]"), false},
        // Far too deep to copy or write recursively on any thread's stack.
        {nested(1'000'000, "[", "", "]"), false},
        {nested(1'000'000, "{\"a\":[", "", "]}"), false},
        // Brackets in strings are text, not nesting.
        {"[\"" + std::string(100'000, '[') + "\"]", true},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_json<nlohmann::ordered_json>(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text.substr(0, 40);
        if (!c.ok) {
            EXPECT_EQ(parsed.error(), too_deep_message(kJsonDepthLimit));
        }
    }
    // Depth counts open containers, not how many were seen.
    std::string wide = "[";
    for (int i = 0; i < 100'000; ++i)
        wide += "[1],";
    wide += "[]]";
    ASSERT_TRUE(parse_json(wide).has_value());
    EXPECT_EQ(parse_json(wide)->size(), 100'001u);
    EXPECT_EQ(parse_json(nested(3, "[", "1", "]"), {.depth_limit = 2}).error(), too_deep_message(2));
}

TEST(ParseJson, FailuresAreMessagesNeverExceptions)
{
    EXPECT_EQ(parse_json("1e999").error(), "[json.exception.out_of_range.406] number overflow parsing '1e999'");
    EXPECT_TRUE(parse_json("{\"a\":").error().starts_with("[json.exception.parse_error.101] parse error"));
    EXPECT_TRUE(parse_json("").error().starts_with("[json.exception.parse_error.101]"));
    EXPECT_TRUE(parse_json("[1] 2").error().starts_with("[json.exception.parse_error.101]"));
    // A message that quotes a long token is cut.
    const auto bad = parse_json("\"" + std::string(1 << 20, 'a') + "\x01\"");
    ASSERT_FALSE(bad.has_value());
    EXPECT_LE(bad.error().size(), 400u + 3);
    EXPECT_TRUE(bad.error().ends_with("\u2026"));
    // Keys, numbers and order come through as the library reads them.
    EXPECT_EQ(
        parse_json<nlohmann::ordered_json>(R"({"b":[1,-2,1.5],"a":null})")->dump(), R"({"b":[1,-2,1.5],"a":null})");
}

TEST(ParseJson, UniqueKeys)
{
    EXPECT_EQ(parse_json(R"({"a":1,"a":2})")->dump(), R"({"a":2})");
    EXPECT_EQ(parse_json(R"({"a":1,"a":2})", {.unique_keys = true}).error(), "duplicate key `a`");
    EXPECT_EQ(
        parse_json(R"({"a":{"a":1},"b":{"a":2}})", {.unique_keys = true})->dump(), R"({"a":{"a":1},"b":{"a":2}})");
    EXPECT_FALSE(parse_json(R"([{"x":1},{"y":{"z":1,"z":1}}])", {.unique_keys = true}).has_value());
}

}
}
