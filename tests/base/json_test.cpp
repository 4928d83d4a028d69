#include "base/json.hpp"

#include <algorithm>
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

TEST(AsciiJson, EscapesWhatIsNotAsciiAndKeepsTheValues)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {R"({"a":[1,"plain \"text\"\n"]})", R"({"a":[1,"plain \"text\"\n"]})"},
        {"\"caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\"", R"("caf\u00e9 \u201cq\u201d")"},
        // Above U+FFFF: a surrogate pair; U+FFFF and U+10000 at the edge.
        {"\"\xF0\x9F\x98\x80|\xEF\xBF\xBF|\xF0\x90\x80\x80\"", R"("\ud83d\ude00|\uffff|\ud800\udc00")"},
        // One U+FFFD per maximal ill-formed subpart: a stray byte, a cut sequence, an encoded
        // surrogate (as SQLite hands back text stored from lone UTF-16 surrogates), an overlong form.
        {"\"\xFF|\xE2\x82|\xED\xA0\x80|\xC0\xAF|\xF0\x9F\x98\"", R"("\ufffd|\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd|\ufffd")"},
        // Long ASCII runs around a character, read a word at a time.
        {"\"0123456789abcdef\xC3\xA9" "0123456789\"", R"("0123456789abcdef\u00e90123456789")"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto out = ascii_json(c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(ascii_json_size(c.in), out.size()) << c.in;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
        if (is_utf8(c.in) && !c.in.empty())
            EXPECT_EQ(parse_json(out).value(), parse_json(c.in).value()) << c.in;
    }
    // ASCII text keeps its length, anything else makes the text longer.
    EXPECT_EQ(ascii_json_size(R"(["x"])"), 5U);
    EXPECT_GT(ascii_json_size("\"\xC3\xA9\""), 4U);
}

}
}
