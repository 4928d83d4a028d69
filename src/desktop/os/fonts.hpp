#pragma once
// System font files, looked up exactly by PostScript name. Any thread (fontconfig is called
// under a lock of its own).

#include <optional>
#include <string>
#include <string_view>

namespace app_lib::desktop::os {

// The file of the installed face whose PostScript name is exactly `postscript_name`, from
// fontconfig's current configuration; none when no such face is installed.
[[nodiscard]] std::optional<std::string> font_file(std::string_view postscript_name);

}
