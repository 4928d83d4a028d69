#pragma once
// The one-time notice after the first close of the main window (from the window-event
// hook): a desktop notification titled "Varzo" with the body in the user's language.

#include <string_view>

namespace app_lib {

inline constexpr std::string_view kCloseNoticeTitle = "Varzo";
// The marker in the application data folder that records that the notice was given.
inline constexpr std::string_view kCloseNoticeMarker = "tray-hint.done";

// The body for a language code of system_language(): "zh", "de", anything else English.
[[nodiscard]] std::string_view close_notice_body(std::string_view language);

}
