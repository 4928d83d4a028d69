#include "base/json.hpp"

#include <cstring>

#include <fmt/format.h>

namespace app_lib::base {

std::string too_deep_message(std::size_t limit)
{
    return fmt::format("recursion limit exceeded: more than {} nested arrays and objects", limit);
}

namespace {

// Where the next byte outside ASCII is, from `i` on: eight bytes at a time.
std::size_t next_non_ascii(std::string_view text, std::size_t i)
{
    for (std::uint64_t word = 0; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

// Calls `escape(cp, from, to)` for every character outside ASCII and every ill-formed subpart
// (as U+FFFD) in text[from, to); answers the length of the text with each of them escaped.
template <class Escape> std::size_t each_non_ascii(std::string_view text, Escape&& escape)
{
    std::size_t size = text.size();
    for (std::size_t i = next_non_ascii(text, 0); i < text.size(); i = next_non_ascii(text, i)) {
        char32_t cp = 0;
        std::size_t bad = 0;
        auto len = decode_utf8(text, i, cp, bad);
        if (len == 0) {
            cp = 0xFFFD;
            len = bad;
        }
        escape(cp, i, i + len);
        size = size - len + (cp > 0xFFFF ? 12 : 6);
        i += len;
    }
    return size;
}

void append_escape(std::string& out, char32_t unit)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char e[] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
    out.append(e, sizeof e);
}

}

std::size_t ascii_json_size(std::string_view json)
{
    return each_non_ascii(json, [](char32_t, std::size_t, std::size_t) { });
}

std::string ascii_json(std::string_view json)
{
    std::string out;
    out.reserve(ascii_json_size(json));
    std::size_t run = 0;
    each_non_ascii(json, [&](char32_t cp, std::size_t from, std::size_t to) {
        out.append(json.substr(run, from - run));
        run = to;
        if (cp > 0xFFFF) {
            append_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
            append_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            append_escape(out, cp);
        }
    });
    out.append(json.substr(run));
    return out;
}

}
