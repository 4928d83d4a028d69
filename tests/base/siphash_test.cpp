/*
 * Checks the SipHash-1-3 code against fixed results and its streaming form against the one-shot
 * form, then the asset hash and slot arithmetic built on it. The later cases compute their
 * expected values from the hasher itself, so they rely on the fixed results above them.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/asset_hash.hpp"
#include "base/siphash.hpp"

using namespace app_lib::base;

namespace {
std::span<const std::uint8_t> bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}

TEST(SipHash13, MatchesReferenceVectorsWithZeroKey)
{
    struct Case {
        std::string message;
        std::uint64_t expected;
    };
    // The one-NUL message needs an explicit length, since a plain literal would become an empty
    // string and repeat the first case.
    const Case cases[] = {
        {"", 0xd1fba762150c532cULL},
        {std::string("\0", 1), 0x68a914128e01e473ULL},
        {"siphash", 0x8264ceeccb16bcbeULL},
        {"digest-sip_hash", 0xce31007e34130c0aULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(siphash13_64(0, 0, bytes(c.message)), c.expected) << "message of " << c.message.size() << " bytes";
}

TEST(SipHash13, IncrementalWritesEqualOneShot)
{
    std::string message;
    // 61 bytes are seven full eight-byte blocks and five left over. The splits below fall just
    // before, on and after a block boundary, and 0 and 61 make one write empty.
    for (int i = 0; i < 61; ++i)
        message.push_back(char(i * 7));
    auto whole = siphash13_128(3, 0xe207de9eb6020399ULL, bytes(message));
    for (std::size_t split : {0u, 1u, 7u, 8u, 9u, 33u, 61u}) {
        SipHasher13 h(3, 0xe207de9eb6020399ULL, true);
        h.write(std::string_view(message).substr(0, split));
        h.write(std::string_view(message).substr(split));
        EXPECT_EQ(h.finish128(), whole) << "split at " << split;
    }
}

TEST(SipHash13, WideFormDiffersFromNarrowAndDependsOnKey)
{
    auto narrow = siphash13_64(0, 1, bytes("/index.html"));
    auto wide = siphash13_128(0, 1, bytes("/index.html"));
    EXPECT_NE(wide.h1, narrow);
    EXPECT_NE(wide.h1, wide.h2);
    EXPECT_NE(siphash13_128(0, 2, bytes("/index.html")), wide);
}

TEST(AssetHash, HashesLengthPrefixThenPath)
{
    const std::string path = "/assets/index-BOoH5G4-.js";
    SipHasher13 h(0, 0xe207de9eb6020399ULL, true);
    h.write_u64_le(path.size());
    h.write(path);
    auto expect = h.finish128();
    auto got = asset_hash(0xe207de9eb6020399ULL, path);
    // The first word supplies g from its high half and f1 from its low half; f2 is the low half of
    // the second.
    EXPECT_EQ(got.g, std::uint32_t(expect.h1 >> 32));
    EXPECT_EQ(got.f1, std::uint32_t(expect.h1));
    EXPECT_EQ(got.f2, std::uint32_t(expect.h2));
}

TEST(AssetHash, SlotArithmeticWrapsAt32Bits)
{
    // d2 + f1 × d1 + f2 overflows 32 bits: the sum is taken modulo 2^32 before "mod slots".
    AssetHash h {5, 0xffffffffu, 0x80000000u};
    // Only the entry at index 5, the value of g, is non-zero. The wrapped sum is 0xfffffffc, which
    // gives slot 113; without the wrap it would be 0x3fffffffc and slot 464.
    Displacement d[] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {3, 0x7fffffffu}};
    std::uint32_t mixed = std::uint32_t(0x7fffffffu + 0xffffffffu * 3u + 0x80000000u);
    EXPECT_EQ(asset_slot(h, d, 521), mixed % 521);
    EXPECT_EQ(
        asset_slot(h, d, 521), std::uint32_t((0x7fffffffULL + 0xffffffffULL * 3 + 0x80000000ULL) % (1ULL << 32) % 521));
}
