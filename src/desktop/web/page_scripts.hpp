#pragma once
// The page scripts of web tabs (Ask button, menu, focus reports, bookmark places) and the
// decoding of what they hand over. A page has no IPC: a script asks for a new window at a
// reserved address under ".invalid", and the tab's new-window handler, which refuses every
// window, decodes the address instead. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/web/bookmarks.hpp"

namespace app_lib::desktop::web {

// The isolated content world of every page script and evaluation of the program.
inline constexpr const char* kWorld = "varzo";

// Hand-over prefixes; the payload, when any, is the fragment.
inline constexpr std::string_view kAskPrefix = "https://ask.varzo.invalid/";
inline constexpr std::string_view kFocusPrefix = "https://focus.varzo.invalid/";
inline constexpr std::string_view kBookmarkPrefix = "https://bookmark.varzo.invalid/#";

inline constexpr std::size_t kAskLimit = 4000; // scalar values of a handed-over passage
inline constexpr std::size_t kBookmarkLimit = 8192; // bytes after the bookmark prefix

// The texts of a tab's in-page items. A tab with a bookmark label shows a saved page.
struct Labels {
    std::string copy;
    std::optional<std::string> ask;
    std::optional<std::string> bookmark;
};

// The one user script holding every script the tab needs, or none. `watch_focus`: the
// platform reports presses into a child view by itself (never here, so the focus script is
// always part of it).
[[nodiscard]] std::optional<std::string> page_scripts(const Labels& labels, bool watch_focus);
// The menu script with its three labels as string literals.
[[nodiscard]] std::string menu_script(std::string_view ask, std::string_view copy, std::string_view bookmark);
// The bookmark script, with its key listener (`listen`) or only defining what the world lacks.
[[nodiscard]] std::string bookmark_script(bool listen);
// A JSON string literal of the text; "\"\"" when it is not UTF-8.
[[nodiscard]] std::string quoted(std::string_view text);

// The passage of an Ask hand-over: its fragment decoded, cut to 4000 scalar values, trimmed;
// none when empty or not an Ask address.
[[nodiscard]] std::optional<std::string> asked(std::string_view address);
// The place of a bookmark hand-over from a saved-page tab showing a "file" address.
[[nodiscard]] std::optional<Spot> bookmark_from(
    bool saved, const std::optional<std::string>& current, std::string_view request);
// "%" and two hexadecimal digits become their byte, anything else stays; then lossy UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

}
