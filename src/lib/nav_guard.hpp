#pragma once
// The navigation guard of the app windows: their web views show only the embedded interface,
// the loopback embed relay and the video service's cookie-free embed player. Web tabs and other
// web views are not guarded here. UI thread (the verdict is a pure function).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib {

// The cookie-free embed player's address prefix (39 characters).
inline constexpr std::string_view kEmbedPrefix = "https://www.youtube-nocookie.com/embed/";

struct Origin {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an address (explicit port, else the scheme's known default), or none when the
// address cannot be parsed.
[[nodiscard]] std::optional<Origin> origin_of(std::string_view address);

// The verdict for one navigation of an app window: true to allow.
[[nodiscard]] bool main_window_nav(
    std::string_view address, const std::vector<Origin>& app_origins, std::optional<std::uint16_t> relay_port);

// Reads the embed relay's port without starting the relay; none until it listens.
using RelayPort = std::function<std::optional<std::uint16_t>()>;

// The hook: allows every navigation of a web view that is not an app window; otherwise asks
// main_window_nav and logs "[nav-guard] blocked a navigation to <host or scheme>" on a block.
[[nodiscard]] bool nav_guard(
    std::string_view label, std::string_view address, std::string_view app_scheme, const RelayPort& relay_port);

}
