#pragma once
// The request-line rules shared by the endpoint and the page's port: limits and the error
// answers the read side writes itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::desktop::mcp {

inline constexpr std::size_t kGateCapacity = 256;
inline constexpr std::size_t kHandshakeLimit = 256;
// A request line longer than this is answered with one error and ends its connection.
inline constexpr std::size_t kLineLimit = 64 * 1024 * 1024;
inline constexpr std::string_view kStartingMessage = "Varzo on this computer is still starting. Try again in a moment.";

// The JSON-RPC error answer to a request line; none for non-JSON lines and notifications.
[[nodiscard]] std::optional<std::string> error_reply(std::string_view line, std::string_view message);
// The JSON-RPC error answer (id null, Invalid Request) to a line longer than `kLineLimit`.
[[nodiscard]] std::string too_long_reply();
// A reply line as it goes out: without trailing white space, with one "\n".
[[nodiscard]] std::string line_bytes(std::string_view line);

}
