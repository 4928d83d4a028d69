#pragma once
// Routes and the route claim of app windows. Pure functions over values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace app_lib::desktop::app_windows {

// A route the interface may show: "/" first, at most 4096 bytes, no "//" start, no backslash,
// no control character (U+0000-U+001F, U+007F-U+009F).
[[nodiscard]] bool valid_route(std::string_view route);
// The page id of a route "/node/<id>[?...][#...]", or none.
[[nodiscard]] std::optional<std::string> page_of(std::string_view route);

using Routes = std::unordered_map<std::string, std::string>; // label -> route
using Closes = std::unordered_map<std::string, std::uint64_t>; // label -> close generation

// The labels whose recorded route has page `page`, in no particular order.
[[nodiscard]] std::vector<std::string> showing(const Routes& routes, std::string_view page);
// The window that already shows `route`'s page (the byte-wise smallest label), or none after
// recording `candidate` -> `route`.
[[nodiscard]] std::optional<std::string> claim(Routes& routes, const std::string& route, const std::string& candidate);
// Bumps `label`'s close generation (absent counts as 0) and answers the new value.
std::uint64_t next_close(Closes& closes, const std::string& label);

}
