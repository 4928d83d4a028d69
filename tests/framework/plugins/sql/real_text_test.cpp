/*
 * Checks that real_text writes a double character for character as std::to_chars does. Each value
 * goes through both writers, and the two texts are compared over chosen edge values, a sweep of
 * short decimals with their next neighbours, and seeded random values. A failure prints the number
 * or the bits that led to it.
 */
#include "framework/plugins/sql/real_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace app_lib::framework::plugins::sql {
namespace {

std::string shortest(double d)
{
    // The shortest text of a double has at most 24 characters, as in -2.2250738585072014e-308.
    // to_chars adds no terminator, so the string is built from the end pointer.
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

std::string written(double d)
{
    char buf[32];
    return std::string(buf, real_text(buf, d));
}

// Every text is the one std::to_chars writes, whether the quick form or the fallback makes it.
TEST(SqlRealText, WritesWhatToCharsWrites)
{
    const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.0, 0.1, 0.2, 0.1 + 0.2, 0.001, 0.0001, 0.0015, 0.01, 0.012,
        0.123, 1.5, 9.999, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1e6, 1234567.0, 120000.0, 1.25e6, 999999999999999.0,
        999999999999999.9, 1e15, 1e15 + 1, 123456789012.345, 4503599627370496.5, 9007199254740993.0, 1e21, 1e22, 1e100,
        1e-5, 1e-7, 5e-324, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::epsilon(), 1.0 / 3.0, 2.0 / 3.0, 3.14159, -273.15, 0.3, 0.7, 1e14, 1.1e14, 12e13};
    for (const double d : edges) {
        EXPECT_EQ(written(d), shortest(d)) << d;
        EXPECT_EQ(written(-d), shortest(-d)) << -d;
    }
    // Whole numbers and thousandths of every length, their neighbours one ulp away, then any doubles.
    for (std::int64_t n = 1; n < 2000000; n += 7) {
        for (const double d : {n * 0.5, n * 0.25, n / 1000.0, n / 100.0, n * 0.1, double(n) * 1000, double(n) * 1e9}) {
            ASSERT_EQ(written(d), shortest(d)) << n;
            // The next double up usually needs far more digits than d, so a writer that rounds to
            // a short decimal would fail here.
            const double up = std::nextafter(d, 1e300);
            ASSERT_EQ(written(up), shortest(up)) << n;
        }
    }
    std::mt19937_64 random(7);
    // At most fifteen digits, well below 2^53, so double(n) holds n exactly.
    std::uniform_int_distribution<std::int64_t> whole(-999999999999999, 999999999999999);
    for (int i = 0; i < 200000; ++i) {
        const auto n = whole(random);
        for (const double d : {double(n), n / 10.0, n / 1000.0}) {
            ASSERT_EQ(written(d), shortest(d)) << n;
        }
        std::uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        // Random bits may form an infinity or a NaN, which are left out.
        if (std::isfinite(any))
            ASSERT_EQ(written(any), shortest(any)) << bits;
    }
}

}
}
