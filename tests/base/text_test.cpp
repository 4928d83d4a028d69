/*
 * Exercises the text helpers on well-formed, cut and ill-formed input: UTF-8 checking and
 * decoding, lossy repair, lower-casing, UTF-16 conversion, clipping and trimming, plus the texts
 * of system errors. The same broken sequences recur across the strict, lossy and single-step
 * tests, because the three must agree on where an ill-formed part ends. Most tests are tables, so
 * a new edge case is usually one more row.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include "base/sys_error.hpp"

namespace app_lib::base {
namespace {

using namespace std::string_literals;

TEST(Utf8, StrictValidation)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The "s" suffix on the NUL case keeps the bytes after the NUL; a plain literal would be cut
    // there when it becomes a string.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"nul\0inside"s, true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false}, // overlong
        {"\xE0\x80\xAF", false}, // overlong
        {"\xED\xA0\x80", false}, // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xC3", false}, // truncated
        {"\xFF", false},
        // Past and across eight-byte ASCII runs.
        {"sixteen ascii ch\xC3\xA9 and more ascii", true},
        {"eight ok\xFF", false},
        {"seven o\xC3\xA9tail of it", true},
        {"seven o\xC3 tail of it", false},
        {"long ascii run then a cut \xF0\x9F\x98", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, LossyOneReplacementPerMaximalSubpart)
{
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    // E2 82 could still begin a valid character, so the two bytes share one replacement. ED A0
    // already fails at its second byte, so ED, A0 and 80 get one each. Literals are split after
    // some hex escapes because a following "b" or "A" would be read as another hex digit.
    const Case cases[] = {
        {"a\xFF"
         "b",
            "a" + r + "b"},
        {"\xE2\x82", r}, // one maximal subpart
        {"\xE2\x82"
         "A",
            r + "A"},
        {"\xF0\x9F\x98", r}, // truncated 4-byte form
        {"\xC0\xAF", r + r}, // C0 never starts a sequence
        {"\xED\xA0\x80", r + r + r}, // surrogate: three subparts
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\x80\x80", r + r},
        {"ok\0"s, "ok\0"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
    }
}

TEST(Lower, FullUnicodeRootLocale)
{
    EXPECT_EQ(lower("ABC/Äb"), "abc/äb");
    EXPECT_EQ(lower("\xC4\xB0"), "i\xCC\x87"); // İ -> i + combining dot (full mapping)
    // The same capital letter maps in two ways: σ at the start of the word and ς at its end, so
    // lower-casing cannot go character by character without context.
    EXPECT_EQ(lower("ΣΑΣ"), "σας"); // final sigma
    EXPECT_EQ(lower("I"), "i"); // root locale, not Turkish
}

TEST(Utf16, LittleEndianWithSurrogates)
{
    EXPECT_EQ(utf16le_to_utf8(std::string("{\0}\0"s)), "{}");
    EXPECT_EQ(utf16le_to_utf8(std::string("\x3D\xD8\x00\xDE"s)), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16le_to_utf8(std::string("a\0b"s)), "a"); // a final odd byte is ignored
    // A high surrogate must be followed by a low one; here an "a" follows, and the whole
    // conversion fails instead of replacing the unit.
    EXPECT_EQ(utf16le_to_utf8(std::string("\x3D\xD8"
                                          "a\0"s)),
        std::nullopt);
    // A low surrogate with no high one before it fails as well.
    EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xDC"s)), std::nullopt);
}

TEST(Clip, CutsEchoedValuesAtWholeCharacters)
{
    const std::string jp = "\xE6\x97\xA5"; // one character, three bytes
    std::string many_jp;
    // 201 characters take 603 bytes. With a limit of 200 the result keeps 600 bytes, which shows
    // that the limit counts characters and not bytes.
    for (int i = 0; i < 201; ++i)
        many_jp += jp;
    // The ellipsis comes on top of the limit and appears only when something was cut: "x" with
    // limit 0 becomes the ellipsis alone, while an empty text stays empty.
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    } const cases[] = {
        {"short", 200, "short"},
        {std::string(200, 'a'), 200, std::string(200, 'a')},
        {std::string(201, 'a'), 200, std::string(200, 'a') + "\u2026"},
        {std::string(16 << 20, 'a'), 200, std::string(200, 'a') + "\u2026"},
        {many_jp, 200, many_jp.substr(0, 600) + "\u2026"},
        {"ab" + jp + "cd", 3, "ab" + jp + "\u2026"},
        {"", 0, ""},
        {"x", 0, "\u2026"},
    };
    // One text is 16 MiB long, so a failure prints just its first 20 bytes.
    for (const auto& c : cases)
        EXPECT_EQ(clip(c.text, c.max), c.cut) << c.text.substr(0, 20);
}

TEST(SysError, CLocaleTexts)
{
    EXPECT_EQ(c_error_text(2), "No such file or directory");
    EXPECT_EQ(IoError::os(2).display(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError::os(13).display(), "Permission denied (os error 13)");
    // An error without a system number shows its own lower-case text and no "(os error N)" suffix.
    EXPECT_EQ(IoError::simple(IoKind::PermissionDenied).display(), "permission denied");
    EXPECT_EQ(IoError::simple(IoKind::InvalidInput).display(), "invalid input parameter");
}

TEST(Text, Utf8RulesAndLossyDecoding)
{
    EXPECT_TRUE(is_utf8(std::string("a\0b", 3))); // NUL is valid
    EXPECT_TRUE(is_utf8("gr\xC3\xBC\xC3\x9F"));
    EXPECT_FALSE(is_utf8("\xFF"));
    EXPECT_FALSE(is_utf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(is_utf8("\xC0\xAF")); // over-long
    EXPECT_FALSE(is_utf8("\xE2\x82")); // cut
    EXPECT_EQ(lossy_utf8("a\xFF"
                         "b"),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(lossy_utf8("\x82\xAC!"), "\xEF\xBF\xBD\xEF\xBF\xBD!"); // a cut euro sign at the front
    EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD"); // one maximal subpart
}

TEST(Text, TrimsUnicodeWhiteSpace)
{
    EXPECT_EQ(trim(" \t x y \r\n"), "x y");
    EXPECT_EQ(trim("\xE3\x80\x80x\xC2\xA0"), "x"); // ideographic space, no-break space
    EXPECT_EQ(trim_end("a \n\n"), "a");
    EXPECT_EQ(trim_start("  a "), "a ");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_end("a \x80"), "a \x80"); // an ill-formed tail is not white space
    // E3 80 are the first two bytes of the ideographic space. Without the third they are
    // ill-formed, so trimming stops there and the space behind them stays too.
    EXPECT_EQ(trim_start("\xE3\x80 a"), "\xE3\x80 a");
}

TEST(Text, DecodesOneSequenceOrNamesTheIllFormedSubpart)
{
    struct Case {
        std::string bytes;
        std::size_t length; // 0: ill-formed
        char32_t scalar;
        std::size_t bad;
    };
    const Case cases[] = {
        {"a", 1, U'a', 0},
        {"\xC3\xBC", 2, U'\u00FC', 0},
        {"\xE2\x82\xAC", 3, U'\u20AC', 0},
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600', 0},
        {"\xE2\x82", 0, 0, 2}, // cut after two bytes
        {"\xF0\x80\x80\x80", 0, 0, 1}, // over-long: the second byte is already out of range
        {"\xED\xA0\x80", 0, 0, 1}, // a surrogate
        {"\xF4\x90\x80\x80", 0, 0, 1}, // above U+10FFFF
        {"\xE2\x28\xA1", 0, 0, 1},
        {"\xC0\xAF", 0, 0, 1},
        {"\xFF", 0, 0, 1},
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        std::size_t bad = 0;
        EXPECT_EQ(decode_utf8(c.bytes, 0, cp, bad), c.length) << c.bytes;
        // Each outcome has its own output: the scalar counts when a length is returned, the size
        // of the ill-formed part when the length is 0.
        if (c.length != 0)
            EXPECT_EQ(cp, c.scalar) << c.bytes;
        else
            EXPECT_EQ(bad, c.bad) << c.bytes;
    }
}

}
}
