#pragma once
// The program's identifier and its data folder on this system. Reads the environment on every
// call; any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_lib::base {

// Names the program's folders and its D-Bus name.
inline constexpr std::string_view kAppIdentifier = "com.varzo.app";

// <user data folder>/com.varzo.app. The user data folder is $XDG_DATA_HOME when set and not
// empty, else <home>/.local/share, where home is $HOME when set and not empty, else the account's
// home folder. Error "unknown path" when that folder is not absolute.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir();

}
