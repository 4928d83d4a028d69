#pragma once
// Writing workspace files (and registered outside files): kept text and office documents,
// replacing an existing file through the atomic writer, or putting a vanished file back
// (recreate: created exclusively, never replacing anything). Synchronous; the UI thread in
// the commands, any thread otherwise.

#include <expected>
#include <filesystem>
#include <string_view>

#include "desktop/workspace/errors.hpp"

namespace app_lib::desktop::workspace {

enum class WriteKind { Text, Document };

// The extension (ASCII lower-cased) is on the kept-text or the highlighted-source list.
[[nodiscard]] bool is_kept_text(std::string_view name);

// Writes `content` to `name` under `base` (a pair from `place`).
[[nodiscard]] auto write_file(const std::filesystem::path& base, std::string_view name, std::string_view content,
    WriteKind kind, bool recreate) -> std::expected<void, Code>;

}
