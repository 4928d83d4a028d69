/*
 * Scans bytes as UTF-8 one sequence at a time and builds validation, repair and white-space
 * trimming on that one scanner. `sequence` measures what starts at an index; the forward loops
 * advance by its result, or by the invalid part it reports, so they keep moving. Trimming decodes
 * a code point only after that check and returns views into the caller's buffer, which must
 * outlive them.
 */
#include "desktop/os/process_text.hpp"

#include <cstdint>

namespace app_lib::desktop::os {

namespace {

// Length of the valid sequence at `i`, or 0 with `bad` set to the maximal invalid subpart.
std::size_t sequence(std::string_view s, std::size_t i, std::size_t& bad)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return 1;
    std::size_t need = 0;
    // Only the second byte's range depends on the lead byte: A0 after E0 and 90 after F0 bar
    // over-long forms, 9F after ED bars surrogates, and 8F after F4 stops at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 1;
    else if (b0 == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (b0 >= 0xE1 && b0 <= 0xEC)
        need = 2;
    else if (b0 == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (b0 >= 0xEE && b0 <= 0xEF)
        need = 2;
    else if (b0 == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3)
        need = 3;
    else if (b0 == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is left out of the count so it can start a sequence itself: E2 82
            // 41 gives 2, and a lossy scan resumes at 41.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

// Decodes the code point at `i` of valid UTF-8 of length `n`.
char32_t code_point(std::string_view s, std::size_t i, std::size_t n)
{
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending where char is
    // signed.
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (n) {
    case 1:
        return b(0);
    case 2:
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the white-space code point starting at i, or 0.
std::size_t space_at(std::string_view s, std::size_t i)
{
    std::size_t bad = 0;
    const std::size_t n = sequence(s, i, bad);
    return n != 0 && is_space(code_point(s, i, n)) ? n : 0;
}

}

bool utf8_valid(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence(bytes, i, bad);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trim_start(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = space_at(text, i);
        if (n == 0)
            break;
        i += n;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        // step back to the start of the last code point
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes, the most a sequence can have.
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        // The length must reach exactly to `end`. For 61 C2 A0, end 3 steps back to start 1, the
        // space there has length 2, and end becomes 1; an invalid tail measures 0 and stops the
        // trim.
        if (space_at(text, start) != end - start)
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

}
