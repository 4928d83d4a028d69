#pragma once
// Text helpers whose rules differ from GLib's: NUL is valid UTF-8, lossy decoding puts one
// U+FFFD per maximal invalid subpart (as WHATWG and Rust do), lower-casing is ICU's full
// Unicode lower-casing in the root locale, trimming takes Unicode white space. Pure functions;
// safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::base {

// The well-formed UTF-8 sequence at s[i] (i < s.size()): its length, its scalar value in `cp`.
// 0 when ill-formed there, with `bad` the length of the maximal ill-formed subpart (at least 1).
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] inline std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t value = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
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
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            bad = k;
            return 0;
        }
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return need + 1;
}

[[nodiscard]] inline std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp)
{
    std::size_t bad = 0;
    return decode_utf8(s, i, cp, bad);
}

// Unicode White_Space: the ASCII spaces and controls 9-13, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] constexpr bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// White space trimmed; an ill-formed sequence is never white space.
[[nodiscard]] std::string_view trim(std::string_view text);
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is valid.
[[nodiscard]] bool is_utf8(std::string_view bytes);

// Lossy decoding: every maximal subpart of an ill-formed sequence becomes one U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// Full Unicode lower-casing (ICU, root locale). Invalid input is decoded lossily first.
[[nodiscard]] std::string lower(std::string_view text);

// Decodes UTF-16 little-endian code units (a final odd byte is ignored) into UTF-8;
// none when a surrogate is unpaired.
[[nodiscard]] std::optional<std::string> utf16le_to_utf8(std::string_view bytes);
// Appends the UTF-8 form of one scalar value.
void append_utf8(char32_t cp, std::string& out);

// Number of Unicode scalar values of valid UTF-8 text.
[[nodiscard]] std::size_t scalar_count(std::string_view utf8);
// Byte offset of scalar number `index` in valid UTF-8 (the size when past the end).
[[nodiscard]] std::size_t byte_at(std::string_view utf8, std::size_t index);
// An echoed value cut for a message: at most `max_chars` characters (a character is a lead
// byte and its continuation bytes, so a sequence is never split), then "…" when it was cut.
[[nodiscard]] std::string clip(std::string_view text, std::size_t max_chars = 200);

// The value of a hexadecimal digit, or -1.
[[nodiscard]] int hex_digit(char c);

// Decodes valid UTF-8 into scalar values; the caller has checked validity.
[[nodiscard]] std::u32string to_u32(std::string_view utf8);

}
