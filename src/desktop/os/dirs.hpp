#pragma once
// The user's folders on this platform. Any thread.

#include <filesystem>
#include <optional>

namespace app_lib::desktop::os {

// The documents folder (XDG user dirs), when the platform names one.
[[nodiscard]] std::optional<std::filesystem::path> documents_dir();
// The user's home folder.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();

}
