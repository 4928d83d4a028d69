#pragma once
// UTF-8 rules for text that crosses a process boundary (child output, bridge lines).
// Our own, not GLib's: NUL is valid UTF-8; surrogates and over-long forms are not.
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace app_lib::desktop::os {

[[nodiscard]] bool utf8_valid(std::string_view bytes);
// Invalid sequences become U+FFFD (one per maximal invalid subpart, as WHATWG and Rust do).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);
// White space as Unicode defines it (ASCII and the other White_Space code points), for trims.
[[nodiscard]] std::string_view trim(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
[[nodiscard]] std::string_view trim_start(std::string_view text);

}
