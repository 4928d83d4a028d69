#pragma once
// The web process extension of the app windows (the main window's page reads its MCP connections
// through it; long answers reach the pages through it) ships inside the executable. At start its bytes are written into a private folder named after their
// hash, which WebKit then loads extensions from.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace app_lib::desktop::mcp {

inline constexpr std::string_view kPortLibraryName = "libvarzo-mcp-port.so";

// The extension's bytes embedded in this executable (empty in builds without them).
[[nodiscard]] std::span<const std::uint8_t> embedded_port_library();

// Puts `bytes` at <base>/varzo-webext/<sha-256>/libvarzo-mcp-port.so and answers that hash
// folder. Both folders are ours and 0700 (created so, or refused when someone else's, a link or
// open to others); the hash folder holds nothing else; a file already there is used only when
// its bytes hash the same, and a written one is read back and checked.
[[nodiscard]] std::expected<std::filesystem::path, std::string> install_port_library(
    const std::filesystem::path& base, std::span<const std::uint8_t> bytes);

// Where it goes: $XDG_RUNTIME_DIR when set to an absolute path, else `data_dir`.
[[nodiscard]] std::filesystem::path port_library_base(const std::filesystem::path& data_dir);

}
