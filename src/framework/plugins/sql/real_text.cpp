#include "framework/plugins/sql/real_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace app_lib::framework::plugins::sql {
namespace {

constexpr double kPow10[] = {1.0, 10.0, 100.0, 1000.0};

// Digits of n (n > 0) written backwards from `end`; answers their start.
char* digits_before(char* end, std::uint64_t n)
{
    do {
        *--end = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

}

char* real_text(char* buf, double d)
{
    // d = m / 10^k for the smallest k up to 3, checked by the division itself: it rounds
    // correctly, so the decimal m·10^-k is read back as d. Below 10^15 no decimal with fewer
    // digits is read as d, so its digits are the shortest ones.
    const double a = std::fabs(d);
    std::uint64_t m = 0;
    int k = 0;
    for (;; ++k) {
        if (k == 4)
            return std::to_chars(buf, buf + 32, d).ptr;
        const double scaled = a * kPow10[k];
        if (!(scaled < 1e15))
            return std::to_chars(buf, buf + 32, d).ptr;
        m = std::uint64_t(scaled);
        if (double(m) == scaled && scaled / kPow10[k] == a)
            break;
    }
    // The same decimal with fewer places (a·10^k may round to a whole number only further on).
    while (k > 0 && m % 10 == 0) {
        m /= 10;
        --k;
    }
    char* out = buf;
    if (std::signbit(d))
        *out++ = '-';
    if (m == 0) {
        *out++ = '0';
        return out;
    }
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* first = digits_before(end, m);
    const int length = int(end - first);
    // Fixed: the digits with a point k places from the right ("0.0…" before them when needed).
    const int fixed = k == 0 ? length : (length > k ? length + 1 : k + 2);
    // Scientific: the significant digits, "." after the first when there are more, "e±XX".
    const char* last = end;
    while (last[-1] == '0')
        --last;
    const int significant = int(last - first);
    const int exponent = length - 1 - k;
    const int magnitude = exponent < 0 ? -exponent : exponent;
    const int scientific = significant + (significant > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    if (fixed <= scientific) {
        if (k == 0) {
            std::memcpy(out, first, std::size_t(length));
            return out + length;
        }
        if (length > k) {
            std::memcpy(out, first, std::size_t(length - k));
            out += length - k;
            *out++ = '.';
            std::memcpy(out, end - k, std::size_t(k));
            return out + k;
        }
        *out++ = '0';
        *out++ = '.';
        for (int z = length; z < k; ++z)
            *out++ = '0';
        std::memcpy(out, first, std::size_t(length));
        return out + length;
    }
    *out++ = first[0];
    if (significant > 1) {
        *out++ = '.';
        std::memcpy(out, first + 1, std::size_t(significant - 1));
        out += significant - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    if (magnitude >= 100)
        *out++ = char('0' + magnitude / 100);
    *out++ = char('0' + magnitude / 10 % 10);
    *out++ = char('0' + magnitude % 10);
    return out;
}

}
