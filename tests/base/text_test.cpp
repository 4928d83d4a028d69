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
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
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
    EXPECT_EQ(lower("ΣΑΣ"), "σας"); // final sigma
    EXPECT_EQ(lower("I"), "i"); // root locale, not Turkish
}

TEST(Utf16, LittleEndianWithSurrogates)
{
    EXPECT_EQ(utf16le_to_utf8(std::string("{\0}\0"s)), "{}");
    EXPECT_EQ(utf16le_to_utf8(std::string("\x3D\xD8\x00\xDE"s)), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16le_to_utf8(std::string("a\0b"s)), "a"); // a final odd byte is ignored
    EXPECT_EQ(utf16le_to_utf8(std::string("\x3D\xD8"
                                          "a\0"s)),
        std::nullopt);
    EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xDC"s)), std::nullopt);
}

TEST(SysError, CLocaleTexts)
{
    EXPECT_EQ(c_error_text(2), "No such file or directory");
    EXPECT_EQ(IoError::os(2).display(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError::os(13).display(), "Permission denied (os error 13)");
    EXPECT_EQ(IoError::simple(IoKind::PermissionDenied).display(), "permission denied");
    EXPECT_EQ(IoError::simple(IoKind::InvalidInput).display(), "invalid input parameter");
}

}
}
