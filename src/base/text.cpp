/*
 * Checks, repairs, trims, cuts and converts text held as UTF-8 bytes. Functions that must cope
 * with ill-formed input go through the strict `decode_utf8`, which reports either a sequence's
 * length or how much to skip. The counting and cutting functions only tell lead bytes from
 * continuation bytes, and `to_u32` does not validate at all, so check the input with `is_utf8`
 * where validity matters.
 */
#include "base/text.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace app_lib::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the white-space scalar starting at i, or 0.
std::size_t space_at(std::string_view s, std::size_t i)
{
    char32_t cp = 0;
    const std::size_t n = decode_utf8(s, i, cp);
    // The length is tested first because `cp` says nothing about the text when decoding failed.
    return n != 0 && is_white_space(cp) ? n : 0;
}

}

bool is_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII runs eight bytes at a time.
        std::uint64_t word = 0;
        // The mask picks the top bit of each byte, so one non-ASCII byte sends the loop to the
        // decoder for a single scalar. `memcpy` allows a read from an unaligned position.
        if (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        char32_t cp = 0;
        const auto len = decode_utf8(bytes, i, cp);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t consumed = 0;
        const auto len = decode_utf8(bytes, i, cp, consumed);
        if (len == 0) {
            out += kReplacement;
            // `consumed` is at least 1 here, so the loop always advances. For E2 82 41 it is 2:
            // one replacement is written, then the 41 is read as "A".
            i += consumed;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string_view trim_start(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = space_at(text, i);
        if (n == 0) {
            break;
        }
        i += n;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        // back to the start of the last scalar (at most three continuation bytes)
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        // The scalar must end exactly at `end`. A space followed by a stray 80 steps back to the
        // space, decodes 1 byte where 2 are needed, and so nothing is trimmed.
        if (space_at(text, start) != end - start) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

std::string lower(std::string_view text)
{
    const std::string valid = is_utf8(text) ? std::string(text) : lossy_utf8(text);
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    // The root locale keeps the result independent of the user's language. Lower-casing can change
    // the byte length, so offsets into the input do not carry over.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

void append_utf8(char32_t cp, std::string& out)
{
    // The value's size picks 1 to 4 bytes: U+20AC takes the third branch and gives E2 82 AC.
    // Nothing is checked, so the caller must pass a scalar value.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::string> utf16le_to_utf8(std::string_view bytes)
{
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        // The casts to unsigned char stop bytes from 80 upwards being sign-extended into the other
        // half of the unit.
        return static_cast<char32_t>(
            static_cast<unsigned char>(bytes[2 * k]) | (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        char32_t cp = unit(k);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (k + 1 >= units) {
                return std::nullopt;
            }
            const char32_t low = unit(k + 1);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // Each half carries 10 bits: D83D DE00 gives 10000 + F400 + 200 = 1F600, all
            // hexadecimal. The extra step of `k` then skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++k;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(cp, out);
    }
    return out;
}

std::size_t byte_at(std::string_view utf8, std::size_t index)
{
    std::size_t k = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Only bytes that start a character are counted. In "aéb", index 2 gives offset 3, because
        // "é" takes two bytes.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (k == index) {
                return i;
            }
            ++k;
        }
    }
    return utf8.size();
}

std::string clip(std::string_view text, std::size_t max_chars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            continue;
        }
        // Compares before counting, so the cut falls at the start of the first character too many:
        // "abcd" with a limit of 3 becomes "abc…", while "abc" comes back whole. The mark is added
        // on top of the limit.
        if (chars++ == max_chars) {
            return std::string(text.substr(0, i)) + "…";
        }
    }
    return std::string(text);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::size_t scalar_count(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

std::u32string to_u32(std::string_view utf8)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b < 0xE0) {
            cp = b & 0x1F;
            len = 2;
        } else if (b < 0xF0) {
            cp = b & 0x0F;
            len = 3;
        } else {
            cp = b & 0x07;
            len = 4;
        }
        // The lead byte alone sets the length: C3 A9 starts with 3 and becomes E9. The bound on `i
        // + k` keeps a cut-off last sequence from reading past the end.
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out += cp;
        i += len;
    }
    return out;
}

}
