/*
 * Checks routes and decides which window shows a page. The claim reduces a route to its page id,
 * looks for windows already recorded with it and writes to the map only when there are none; the
 * caller owns both maps, and nothing here locks them.
 */
#include "desktop/app_windows/routes.hpp"

#include <algorithm>

namespace app_lib::desktop::app_windows {

namespace {

// True when the UTF-8 text holds a C0 or C1 control character. C1 controls are encoded as
// 0xC2 0x80-0x9F; bytes that are not valid UTF-8 are not code points and are left alone.
bool has_control(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F)
            return true;
        if (b == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

}

bool valid_route(std::string_view route)
{
    if (route.empty() || route.front() != '/')
        return false;
    if (route.size() > 1) {
        if (route.size() > 4096 || route.starts_with("//") || route.find('\\') != std::string_view::npos)
            return false;
    }
    return !has_control(route);
}

std::optional<std::string> page_of(std::string_view route)
{
    // Query and fragment go first, so a slash inside them does not count: "/node/7?from=/a" gives
    // "7", "/node/7/a" gives none.
    auto cut = route.find_first_of("?#");
    if (cut != std::string_view::npos)
        route = route.substr(0, cut);
    constexpr std::string_view prefix = "/node/";
    if (route.size() < prefix.size() || !route.starts_with(prefix))
        return std::nullopt;
    auto rest = route.substr(prefix.size());
    if (rest.empty() || rest.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(rest);
}

std::vector<std::string> showing(const Routes& routes, std::string_view page)
{
    std::vector<std::string> out;
    for (const auto& [label, route] : routes)
        if (auto p = page_of(route); p && *p == page)
            out.push_back(label);
    return out;
}

std::optional<std::string> claim(Routes& routes, const std::string& route, const std::string& candidate)
{
    // A route without a page id skips the search, so several windows may show it at once.
    if (auto page = page_of(route)) {
        auto labels = showing(routes, *page);
        if (!labels.empty())
            return *std::ranges::min_element(labels);
    }
    // Replaces the route the candidate had before, if it had one.
    routes[candidate] = route;
    return std::nullopt;
}

std::uint64_t next_close(Closes& closes, const std::string& label)
{
    // The lookup inserts 0 for a new label, so its first close answers 1.
    return ++closes[label];
}

}
