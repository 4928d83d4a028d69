// The Linux answers of the desktop facts.
#include "desktop/os/facts.hpp"

#include <chrono>
#include <mutex>

#include <spdlog/spdlog.h>

namespace app_lib::desktop::os {

Capabilities capabilities()
{
    return Capabilities {
        .file_clipboard = true, // GTK clipboard: text/uri-list, x-special/gnome-copied-files
        .spell_check = true, // Enchant 2 with hunspell dictionaries
        .trash = true, // GIO g_file_trash (freedesktop trash)
        .web_eval = true, // web tabs run page scripts (webkit_web_view_evaluate_javascript)
        .open_mhtml = false, // web tabs do not show saved ".mhtml" pages
        .web_save_format = "html", // saved as one self-contained ".html" file
        .drop_in_physical_pixels = false, // GTK drop positions are in logical pixels
        .drag_in_page = true, // WebKitGTK delivers drags that start in the page to the page
        .self_update = true, // the Linux update feed and archive (gzip tar, Ed25519)
        .media_relay = true, // WebKitGTK plays no <audio>/<video> from a custom scheme
    };
}

std::string_view os_name()
{
    return "linux";
}

std::vector<std::filesystem::path> application_dirs(const EnvLookup& env)
{
    std::vector<std::filesystem::path> dirs;
    auto data_home = env("XDG_DATA_HOME");
    if (data_home && !data_home->empty() && data_home->front() == '/')
        dirs.emplace_back(std::filesystem::path(*data_home) / "applications");
    else if (auto home = env("HOME"); home && !home->empty())
        dirs.emplace_back(std::filesystem::path(*home) / ".local/share/applications");
    auto data_dirs = env("XDG_DATA_DIRS");
    std::string list = data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share:/usr/share";
    std::string_view rest = list;
    while (true) {
        auto colon = rest.find(':');
        auto part = rest.substr(0, colon);
        if (!part.empty() && part.front() == '/')
            dirs.emplace_back(std::filesystem::path(part) / "applications");
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

// No native boot frame on Linux: the window shows the page's own boot screen.
double boot_elapsed_ms()
{
    return 0;
}

void boot_shown(std::chrono::steady_clock::time_point started)
{
    // Linux shows no native boot frame; the action only records when the interface first painted.
    static OnceAction gate([started] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        spdlog::info("[app] interface shown {} ms after start", ms.count());
    });
    gate.run();
}

}
