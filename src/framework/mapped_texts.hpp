#pragma once
// The layout of a text list written into a sealed memory file, as a long answer reaches an app
// window's web process past WebKit's message serialisation: "VZTEXTS1", the number of texts
// (8 bytes, little-endian as the machine), each text's length (8 bytes each), then the texts one
// after another. Header-only: the web process extension reads it too.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::framework {

inline constexpr char kMappedTextsMagic[8] = {'V', 'Z', 'T', 'E', 'X', 'T', 'S', '1'};
// More texts than this are not a list this program writes.
inline constexpr std::uint64_t kMappedTextsMax = 1u << 20;

[[nodiscard]] inline std::size_t mapped_texts_header(std::size_t count)
{
    return sizeof kMappedTextsMagic + 8 + 8 * count;
}

// The bytes before the texts of a list of these texts, or nothing when the list has more texts
// than a reader takes.
template <class Texts>
[[nodiscard]] std::optional<std::string> write_mapped_texts_header(const Texts& texts)
{
    const std::uint64_t count = texts.size();
    if (count > kMappedTextsMax)
        return std::nullopt;
    std::string header(mapped_texts_header(count), '\0');
    std::memcpy(header.data(), kMappedTextsMagic, sizeof kMappedTextsMagic);
    std::memcpy(header.data() + sizeof kMappedTextsMagic, &count, 8);
    std::size_t at = sizeof kMappedTextsMagic + 8;
    for (const auto& text : texts) {
        const std::uint64_t size = text.size();
        std::memcpy(header.data() + at, &size, 8);
        at += 8;
    }
    return header;
}

// The texts of a mapping, or nothing when it is not one list laid out exactly so (nothing
// before, between or after the texts).
[[nodiscard]] inline std::optional<std::vector<std::string_view>> read_mapped_texts(
    std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < sizeof kMappedTextsMagic + 8 ||
        std::memcmp(bytes.data(), kMappedTextsMagic, sizeof kMappedTextsMagic) != 0)
        return std::nullopt;
    std::uint64_t count = 0;
    std::memcpy(&count, bytes.data() + sizeof kMappedTextsMagic, 8);
    if (count > kMappedTextsMax || bytes.size() < mapped_texts_header(count))
        return std::nullopt;
    std::vector<std::string_view> texts;
    texts.reserve(count);
    std::size_t at = mapped_texts_header(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t size = 0;
        std::memcpy(&size, bytes.data() + sizeof kMappedTextsMagic + 8 + 8 * i, 8);
        if (size > bytes.size() - at)
            return std::nullopt;
        texts.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), size);
        at += size;
    }
    if (at != bytes.size())
        return std::nullopt;
    return texts;
}

}
