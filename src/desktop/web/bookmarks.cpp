/*
 * Captures the reading place of a saved page and scrolls back to one, by running the bookmark
 * script inside the tab. A capture goes through with_bookmarks to the page, and the JSON it
 * returns passes read_spot, which checks shape and types, then checked, which bounds the values,
 * before bookmark_event builds the payload sent to the tab's owner. Scrolling goes the other way:
 * the place is written as JSON into the script's call. The reading and checking functions share no
 * state.
 */
#include "desktop/web/bookmarks.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/json.hpp"
#include "base/text.hpp"
#include "desktop/web/eval.hpp"
#include "desktop/web/page_scripts.hpp"
#include "desktop/web/tabs.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::web {

using framework::Json;

namespace {

constexpr std::size_t kClip = 200;
constexpr double kPointLimit = 100000;

std::optional<double> number(const Json& v)
{
    if (!v.is_number())
        return std::nullopt;
    return v.get<double>();
}

std::optional<std::string> text(const Json& v)
{
    if (!v.is_string())
        return std::nullopt;
    return v.get<std::string>();
}

// Null or absent is none; a wrong type fails the whole record.
template <class T, class Read> bool optional_field(const Json& v, std::optional<T>& out, Read read)
{
    // Leaves `out` as it was, so null and a missing key end up the same.
    if (v.is_null())
        return true;
    auto r = read(v);
    if (!r)
        return false;
    out = std::move(*r);
    return true;
}

// Takes either [x, y] or an object with exactly these two keys. {"x": 3} fails for want of y, and
// an additional key fails the point as well, which in turn fails the whole record through
// optional_field.
std::optional<Point> read_point(const Json& v)
{
    if (v.is_array()) {
        if (v.size() != 2)
            return std::nullopt;
        auto x = number(v[0]), y = number(v[1]);
        if (!x || !y)
            return std::nullopt;
        return Point {*x, *y};
    }
    if (!v.is_object())
        return std::nullopt;
    std::optional<double> x, y;
    for (const auto& [k, item] : v.items()) {
        if (k == "x")
            x = number(item);
        else if (k == "y")
            y = number(item);
        else
            return std::nullopt;
        if ((k == "x" && !x) || (k == "y" && !y))
            return std::nullopt;
    }
    if (!x || !y)
        return std::nullopt;
    return Point {*x, *y};
}

// The order is a contract: a name's index is its position in the array form and its case number in
// read_field. Change this list and the switch together.
constexpr std::string_view kFields[] = {"y", "ratio", "quote", "title", "heading", "key", "point"};

// One field by its index in declaration order.
bool read_field(std::size_t index, const Json& v, Spot& spot, bool& has_y, bool& has_ratio)
{
    switch (index) {
    case 0: {
        auto n = number(v);
        spot.y = n.value_or(0);
        // An assignment, not a comparison: the flag is stored for read_spot's final check and also
        // answered as the result.
        return has_y = n.has_value();
    }
    case 1: {
        auto n = number(v);
        spot.ratio = n.value_or(0);
        return has_ratio = n.has_value();
    }
    case 2:
    case 3: {
        auto t = text(v);
        if (!t)
            return false;
        (index == 2 ? spot.quote : spot.title) = std::move(*t);
        return true;
    }
    case 4:
        return optional_field(v, spot.heading, text);
    case 5:
        if (!v.is_boolean())
            return false;
        spot.key = v.get<bool>();
        return true;
    // Index 6, the point; read_spot passes no index beyond the end of kFields.
    default:
        return optional_field(v, spot.point, read_point);
    }
}

}

std::optional<Json> parse_strict(std::string_view input)
{
    auto value = base::parse_json<Json>(input, {base::kJsonDepthLimit, true});
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// In the array form later fields may be left off, but none can be skipped: [120, 0.4, "Hi"] sets
// y, ratio and quote, and the rest keep their defaults. The object form takes its keys in any
// order.
std::optional<Spot> read_spot(const Json& value)
{
    Spot spot;
    bool has_y = false, has_ratio = false;
    if (value.is_array()) {
        if (value.size() < 2 || value.size() > std::size(kFields))
            return std::nullopt;
        for (std::size_t i = 0; i < value.size(); ++i)
            if (!read_field(i, value[i], spot, has_y, has_ratio))
                return std::nullopt;
    } else if (value.is_object()) {
        for (const auto& [k, item] : value.items()) {
            auto at = std::find(std::begin(kFields), std::end(kFields), k);
            if (at == std::end(kFields) ||
                !read_field(std::size_t(at - std::begin(kFields)), item, spot, has_y, has_ratio))
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Matters for the object form: {"quote": "a"} reads without an error but has neither required
    // number.
    if (!has_y || !has_ratio)
        return std::nullopt;
    return spot;
}

std::string clip(std::string_view text)
{
    auto trimmed = base::trim(text);
    auto cut = trimmed.substr(0, base::byte_at(trimmed, kClip));
    // The cut can fall just after a space, so the end is trimmed again: 199 letters, a space and
    // another word come out as the 199 letters.
    return std::string(base::trim(cut));
}

std::optional<Spot> checked(Spot spot)
{
    // Must come before the bounds: std::max(0.0, y) would turn a NaN into 0 and make a broken
    // record look valid.
    if (!std::isfinite(spot.y) || !std::isfinite(spot.ratio))
        return std::nullopt;
    spot.y = std::max(0.0, spot.y);
    // Out-of-range numbers are pulled in, not refused: a ratio of 1.3 becomes 1, as a y of -5
    // became 0 above.
    spot.ratio = std::clamp(spot.ratio, 0.0, 1.0);
    // Texts from a page may be anything: lossy first, so the event can always be written.
    spot.quote = clip(base::lossy_utf8(spot.quote));
    spot.title = clip(base::lossy_utf8(spot.title));
    if (spot.heading) {
        spot.heading = clip(base::lossy_utf8(*spot.heading));
        // A heading of nothing but white space counts as no heading and is sent as null.
        if (spot.heading->empty())
            spot.heading.reset();
    }
    // The point is optional, so a non-finite coordinate drops only the point and the spot
    // survives.
    if (spot.point) {
        if (!std::isfinite(spot.point->x) || !std::isfinite(spot.point->y))
            spot.point.reset();
        else
            spot.point =
                Point {std::clamp(spot.point->x, 0.0, kPointLimit), std::clamp(spot.point->y, 0.0, kPointLimit)};
    }
    return spot;
}

Json bookmark_event(std::string_view id, const Spot& spot)
{
    Json j = Json::object();
    j["id"] = std::string(id);
    j["y"] = spot.y;
    j["ratio"] = spot.ratio;
    j["quote"] = spot.quote;
    j["title"] = spot.title;
    j["heading"] = spot.heading ? Json(*spot.heading) : Json(nullptr);
    j["key"] = spot.key;
    // Unlike the heading, which is sent as null, a missing point leaves its key out.
    if (spot.point)
        j["point"] = Json {{"x", spot.point->x}, {"y", spot.point->y}};
    return j;
}

// The wrapping function lets the expression's value be returned and keeps the script's own
// declarations local to the call. The expression is inserted as code, so data in it has to be
// written as JSON first, as web_bookmark_scroll does.
auto with_bookmarks(framework::App& app, const std::string& label, const std::string& expression)
    -> std::expected<Json, std::string>
{
    std::string script = "(() => {\n" + bookmark_script(false) + ";\nreturn " + expression + ";\n})()";
    return webview_eval(app, label, script, true);
}

auto web_bookmark_capture(framework::App& app, const std::string& id) -> std::expected<void, std::string>
{
    auto tab = tab_facts(app, id);
    if (!tab)
        return std::unexpected(tab.error());
    if (!tab->url.starts_with("file:"))
        return std::unexpected(std::string("notSaved"));
    auto value = with_bookmarks(app, tab->label, "window.__varzoBookmark.capture(false)");
    if (!value)
        return std::unexpected(value.error());
    auto spot = read_spot(*value);
    // A record of the wrong shape and one with unusable numbers end alike, as "noPlace".
    auto place = spot ? checked(std::move(*spot)) : std::nullopt;
    if (!place)
        return std::unexpected(std::string("noPlace"));
    // The place travels only in this event; the command's own result just tells success.
    app.emit_to(tab->owner, "web-bookmark", bookmark_event(id, *place));
    return {};
}

auto web_bookmark_scroll(framework::App& app, const std::string& id, double y, double ratio, const std::string& quote)
    -> std::expected<bool, std::string>
{
    auto tab = tab_facts(app, id);
    if (!tab)
        return std::unexpected(tab.error());
    auto finite = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    Json loc = Json::object();
    // Made valid UTF-8 so that dump() can write it; dump() then escapes quotes and backslashes,
    // which keeps the text a single string literal inside the script.
    loc["quote"] = base::lossy_utf8(quote);
    loc["ratio"] = finite(ratio);
    loc["y"] = finite(y);
    auto value = with_bookmarks(app, tab->label, "window.__varzoBookmark.scrollTo(" + loc.dump() + ")");
    if (!value)
        return std::unexpected(value.error());
    // Any answer other than a JSON true, null included, counts as not scrolled.
    return value->is_boolean() && value->get<bool>();
}

}
