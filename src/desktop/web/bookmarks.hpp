#pragma once
// Places in saved web pages: the `Spot` record, its reading (an object or an array, no
// unknown or repeated keys, finite numbers only) and checking, the "web-bookmark" event and
// the two bookmark commands. The pure parts run on any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace app_lib::desktop::web {

struct Point {
    double x {0};
    double y {0};
};

struct Spot {
    double y {0};
    double ratio {0};
    std::string quote;
    std::string title;
    std::optional<std::string> heading;
    bool key {false};
    std::optional<Point> point;
};

// A JSON text parsed strictly: a key given twice, a number beyond a 64-bit float or anything
// after the value but white space make it unreadable (nesting is bounded as everywhere).
[[nodiscard]] std::optional<framework::Json> parse_strict(std::string_view text);
// A `Spot` from an object of its keys or an array of 2 to 7 values in field order.
[[nodiscard]] std::optional<Spot> read_spot(const framework::Json& value);
// Trimmed, cut to 200 scalar values, trimmed again.
[[nodiscard]] std::string clip(std::string_view text);
// None when `y` or `ratio` is not finite; else the spot within its bounds.
[[nodiscard]] std::optional<Spot> checked(Spot spot);
// The payload of "web-bookmark".
[[nodiscard]] framework::Json bookmark_event(std::string_view id, const Spot& spot);

// The bookmark script (without its key listener) and `expression`, evaluated in the isolated
// world: the expression's JSON value or the evaluation's error text. Runtime thread.
[[nodiscard]] auto with_bookmarks(framework::App& app, const std::string& label, const std::string& expression)
    -> std::expected<framework::Json, std::string>;

// Commands (runtime thread).
[[nodiscard]] auto web_bookmark_capture(framework::App& app, const std::string& id) -> std::expected<void, std::string>;
[[nodiscard]] auto web_bookmark_scroll(framework::App& app, const std::string& id, double y, double ratio,
    const std::string& quote) -> std::expected<bool, std::string>;

}
