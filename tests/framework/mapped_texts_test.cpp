// The layout a long answer's memory file has: read only when it is one list exactly.

#include <gtest/gtest.h>

#include "framework/mapped_texts.hpp"

#include <string>

using namespace app_lib::framework;

namespace {

// The eight bytes of the number as they lie in memory, so in the machine's own byte order.
std::string u64(std::uint64_t n)
{
    return std::string(reinterpret_cast<const char*>(&n), 8);
}

std::string magic()
{
    return std::string(kMappedTextsMagic, sizeof kMappedTextsMagic);
}

// Keeps a refused input (nothing) apart from a valid list without texts (an empty vector).
std::optional<std::vector<std::string>> read(const std::string& bytes)
{
    auto texts = read_mapped_texts({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!texts)
        return std::nullopt;
    return std::vector<std::string>(texts->begin(), texts->end());
}

}

TEST(MappedTexts, ReadsOnlyAListLaidOutExactly)
{
    using Texts = std::vector<std::string>;
    // The magic, the count 2, one length per text (3 and 0), then the texts end to end without
    // separators. The cases below bend this layout in one place each. The length of all ones would
    // wrap round if it were added to an offset, so it has to be compared with the bytes that are
    // left.
    const std::string two = magic() + u64(2) + u64(3) + u64(0) + "abc";
    const struct {
        const char* name;
        std::string bytes;
        std::optional<Texts> texts;
    } cases[] = {
        {"two texts, one empty", two, Texts {"abc", ""}},
        {"no texts", magic() + u64(0), Texts {}},
        {"a NUL inside", magic() + u64(1) + u64(3) + std::string("a\0b", 3), Texts {std::string("a\0b", 3)}},
        {"a byte after the texts", two + "!", std::nullopt},
        {"a text cut short", two.substr(0, two.size() - 1), std::nullopt},
        {"lengths cut short", magic() + u64(2) + u64(3), std::nullopt},
        {"a length past the end", magic() + u64(1) + u64(~std::uint64_t {0}) + "abc", std::nullopt},
        {"too many texts", magic() + u64(kMappedTextsMax + 1), std::nullopt},
        {"another magic", "VZTEXTS2" + u64(0), std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.bytes), c.texts) << c.name;
}

TEST(MappedTexts, AWrittenHeaderBeforeItsTextsReadsBack)
{
    const std::vector<std::string> texts {"abc", "", std::string("a\0b", 3), std::string(70000, 'x')};
    const auto header = write_mapped_texts_header(texts);
    ASSERT_TRUE(header);
    std::string bytes = *header;
    // The header holds the lengths but no text, so the texts must follow in the same order.
    for (const auto& t : texts)
        bytes += t;
    EXPECT_EQ(read(bytes), texts);

    // One text over the limit gives no header, matching the count the reader turns down above.
    EXPECT_FALSE(write_mapped_texts_header(std::vector<std::string>(kMappedTextsMax + 1)));
}
