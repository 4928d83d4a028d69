/*
 * Checks the token's form, how it derives from a key, how keys advance within a thread, and the
 * comparison. A token is two 64-bit SipHash-1-3 values under one key, printed in hex one after the
 * other. Fixed keys make the result recomputable, while fresh tokens and keys can only be compared
 * with each other.
 */
#include "base/run_token.hpp"

#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

using namespace app_lib::base;

namespace {
bool lower_hex(const std::string& t)
{
    return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
}

TEST(RunToken, IsThirtyTwoLowerHexDigitsAndFreshPerCall)
{
    const auto a = random_token(), b = random_token();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_TRUE(lower_hex(a)) << a;
    EXPECT_NE(a, b);
}

TEST(RunToken, IsSipHash13OfZeroThenOneUnderTheKey)
{
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    // The messages are the integers 0 and 1 as eight little-endian bytes, so the 1 sits in the
    // first byte.
    std::array<std::uint8_t, 8> zero {}, one {1};
    const auto h0 = app_lib::base::siphash13_64(k0, k1, zero);
    const auto h1 = app_lib::base::siphash13_64(k0, k1, one);
    // Room for 32 digits and the final NUL.
    char expect[33];
    std::snprintf(expect, sizeof expect, "%016llx%016llx", static_cast<unsigned long long>(h0),
        static_cast<unsigned long long>(h1));
    EXPECT_EQ(token_for_key(k0, k1), expect);
}

TEST(RunToken, KeysOfOneThreadStepTheFirstHalf)
{
    const auto a = next_thread_key(), b = next_thread_key();
    EXPECT_EQ(b.first, a.first + 1);
    EXPECT_EQ(b.second, a.second);
    std::pair<std::uint64_t, std::uint64_t> other;
    std::thread([&] { other = next_thread_key(); }).join();
    EXPECT_NE(other, b); // another thread draws its own seed
}

TEST(RunToken, LeadingZerosStay)
{
    // Search a key whose first hash is small enough to need padding.
    for (std::uint64_t k = 0; k < 100000; ++k) {
        const auto t = token_for_key(k, 0);
        ASSERT_EQ(t.size(), 32u);
        // About one key in sixteen gives a leading zero, so the search normally ends after a few
        // keys.
        if (t[0] == '0') {
            EXPECT_TRUE(lower_hex(t));
            return;
        }
    }
    FAIL() << "no key with a leading zero found";
}

TEST(RunToken, ComparisonRefusesOtherLengthsAndLastCharacterDifferences)
{
    const std::string t = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(token_matches(t, t));
    EXPECT_FALSE(token_matches(t.substr(0, 31), t));
    EXPECT_FALSE(token_matches(t + "0", t));
    std::string last = t;
    // The token ends in "f", so this changes its last character and nothing else.
    last.back() = '0';
    EXPECT_FALSE(token_matches(last, t));
    EXPECT_FALSE(token_matches("", t));
}
