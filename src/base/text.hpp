#pragma once
// Text helpers with the documented rules, which differ from GLib's: NUL is valid UTF-8,
// lossy decoding puts one U+FFFD per maximal invalid subpart, lower-casing is ICU's full
// Unicode lower-casing in the root locale. Pure functions; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::base {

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
// The value of a hexadecimal digit, or -1.
[[nodiscard]] int hex_digit(char c);

// Decodes valid UTF-8 into scalar values; the caller has checked validity.
[[nodiscard]] std::u32string to_u32(std::string_view utf8);

}
