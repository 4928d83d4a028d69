#pragma once
// The atomic writer: replaces a file's whole content so that a reader sees the
// old content or the new one, never a mixture. Synchronous; runs on the caller's thread, any
// thread; takes no lock.

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/sys_error.hpp"

namespace app_lib::desktop::atomic {

enum class WriteMode { Normal = 0, Private = 1 };

// Writes `bytes` to a hidden temporary file beside the (link-resolved) target, sets its
// permissions, flushes it to stable storage and renames it over the target.
// Normal: a target with no write bit is refused ("permission denied"); the target's mode
// bits are kept. Private: always 0600. A path holding NUL or naming no file is refused with
// "invalid input parameter" before anything is created.
[[nodiscard]] auto write_with(const std::filesystem::path& path, std::string_view bytes, WriteMode mode)
    -> std::expected<void, base::IoError>;

}
