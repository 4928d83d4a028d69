#pragma once
// The command line: the two modes, decided before anything else starts, and the
// opened-file argument of the desktop mode (`path_argument`).
//
// Arguments are raw bytes, program name first. The switches are compared byte for byte, so an
// argument that is not valid UTF-8 is never a switch and is passed on unchanged. Pure.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace app_lib {

// `varzo --mcp [endpoint-file] [--panel [window]]`: the agent bridge.
struct BridgeMode {
    std::optional<std::string> endpoint; // the endpoint file, when given
    std::optional<std::string> panel; // none, or the window label ("" is distinct from none)
    friend bool operator==(const BridgeMode&, const BridgeMode&) = default;
};

// Anything else: the desktop application, with the opened-file argument if any.
struct DesktopMode {
    std::optional<std::string> opened;
    friend bool operator==(const DesktopMode&, const DesktopMode&) = default;
};

using StartMode = std::variant<BridgeMode, DesktopMode>;

// The arguments as the process got them.
[[nodiscard]] std::vector<std::string> argument_list(int argc, char** argv);

// The bridge when the first argument after the program name is exactly "--mcp": endpoint =
// the next argument; panel = the one after "--panel" when "--panel" is exactly the fourth
// argument (the empty text when nothing follows it). Further arguments are ignored.
[[nodiscard]] StartMode start_mode(std::span<const std::string> args);

// The opened file: the argument after the program name, unless there is none or it is at least two
// characters long (invalid UTF-8 replaced, for this test only) and begins with "--". The
// argument is answered unchanged; "-" and "-x" are paths.
[[nodiscard]] std::optional<std::string> path_argument(std::span<const std::string> args);

}
