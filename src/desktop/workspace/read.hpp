#pragma once
// Reading workspace files (and registered outside files): text, raw bytes of documents, PDFs
// and images, and a size/time stamp. Synchronous; the UI thread in the commands, any thread
// otherwise. Nothing is logged or changed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/workspace/errors.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

inline constexpr std::uint64_t kTextLimit = 2'097'152; // 2 MiB
inline constexpr std::uint64_t kLargeTextLimit = 52'428'800; // 50 MiB: drawings, web pages
inline constexpr std::uint64_t kDocumentLimit = 52'428'800; // 50 MiB
inline constexpr std::uint64_t kPdfLimit = 314'572'800; // 300 MiB
inline constexpr std::uint64_t kImageLimit = 10'485'760; // 10 MiB

enum class BinaryKind { Document, Pdf, Image };

struct FileStamp {
    std::uint64_t size {0};
    std::uint64_t modified {0};
};
[[nodiscard]] framework::Json to_json(const FileStamp& stamp);

// The text of the file `name` under `base` (a pair from `place`): a leading byte-order mark
// dropped; "notText" for binary content, "notUtf8" for text in another encoding.
[[nodiscard]] auto read_text(const std::filesystem::path& base, std::string_view name)
    -> std::expected<std::string, Code>;

// The bytes of a document, PDF or image; the extension is tested before the path is resolved.
[[nodiscard]] auto read_binary(const std::filesystem::path& base, std::string_view name, BinaryKind kind)
    -> std::expected<framework::Bytes, Code>;

[[nodiscard]] auto file_stamp(const std::filesystem::path& base, std::string_view name)
    -> std::expected<FileStamp, Code>;

// Why bytes that are not valid UTF-8 are refused: "notText" when a control byte other than
// tab, line feed, form feed and carriage return occurs, else "notUtf8".
[[nodiscard]] Code undecodable(std::string_view bytes);

}
