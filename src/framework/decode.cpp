/*
 * Turns JSON values into strings, booleans, unsigned integers and doubles, and words the refusal
 * when a value does not fit. The decoders check the JSON type first and answer either the value or
 * a message, without converting between kinds: the string "5" is not an integer here. A wrong type
 * goes through invalid_type, which names the value found by way of unexpected_text, while an
 * integer of the right type but outside its range gets an "invalid value" message instead.
 */
#include "framework/decode.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"

namespace app_lib::framework {

namespace {

// Rust's Debug form of a string: quotes, with \" \\ \n \r \t \0 and other controls escaped.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up are not negative. As
    // negative chars they would pass the `< 0x20` test and be escaped one by one instead of copied
    // through.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string float_text(double d)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", d);
    // A whole number prints without a fraction, so 2.0 comes out as "2" and gets ".0" added to
    // show that it was a float. Text that already has a point or an exponent, such as "1.5" or
    // "1e+30", stays as it is.
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

}

std::string unexpected_text(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_float:
        return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string:
        // The text is clipped before it is quoted, so the cut cannot split an escape sequence or
        // drop the closing quote.
        return "string " + quoted(base::clip(v.get_ref<const std::string&>()));
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "null";
}

std::string invalid_type(const Json& value, std::string_view expected)
{
    return "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> Decoder<std::string>::decode(const Json& v)
{
    if (!v.is_string())
        return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

std::expected<bool, std::string> Decoder<bool>::decode(const Json& v)
{
    if (!v.is_boolean())
        return std::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

namespace {

// Range-checks an integer against U. For u32, 4294967295 passes and 4294967296 is refused as an
// invalid value; a float such as 5.0 is an invalid type even though it is whole.
template <class U> std::expected<U, std::string> unsigned_of(const Json& v, std::string_view name)
{
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<U>::max())
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
        return static_cast<U>(n);
    }
    // Json also reports unsigned numbers as integers, so this branch must come second. It takes
    // values stored as signed, which may still be non-negative.
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // The sign is tested before the cast below, since -1 cast to 64 unsigned bits would become
        // 18446744073709551615 and pass as a u64.
        if (n < 0)
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
        if (static_cast<std::uint64_t>(n) > std::numeric_limits<U>::max())
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
        return static_cast<U>(n);
    }
    return std::unexpected(invalid_type(v, name));
}

}

std::expected<std::uint64_t, std::string> Decoder<std::uint64_t>::decode(const Json& v)
{
    return unsigned_of<std::uint64_t>(v, "u64");
}

std::expected<std::uint32_t, std::string> Decoder<std::uint32_t>::decode(const Json& v)
{
    return unsigned_of<std::uint32_t>(v, "u32");
}

// Integers are accepted too and converted; beyond 2^53 they may be rounded to the nearest double.
std::expected<double, std::string> Decoder<double>::decode(const Json& v)
{
    if (!v.is_number())
        return std::unexpected(invalid_type(v, "f64"));
    return v.get<double>();
}

}
