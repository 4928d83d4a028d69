#pragma once
// The user's folders on this platform. Any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace app_lib::desktop::os {

// The documents folder (XDG user dirs), when the platform names one.
[[nodiscard]] std::optional<std::filesystem::path> documents_dir();
// The user's home folder.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();
// The application data folder: $XDG_DATA_HOME/com.varzo.app (default ~/.local/share/com.varzo.app).
[[nodiscard]] auto app_data_dir() -> std::expected<std::filesystem::path, std::string>;

}
