/*
 * Picks where a download goes and reserves the name on disk. The folder comes from the environment
 * first, then the user's configured folder, then home; the destination accepts only a blob URL of
 * the given origin and answers a path whose empty file already exists.
 */
#include "desktop/app_windows/app_windows.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

namespace app_lib::desktop::app_windows {

std::filesystem::path app_download_folder()
{
    if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env && *env)
        return env;
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir)
        return dir;
    return g_get_home_dir();
}

std::optional<std::filesystem::path> app_download_destination(
    const std::filesystem::path& folder, std::string_view url, std::string_view app_origin, std::string_view suggested)
{
    std::string prefix = "blob:" + std::string(app_origin) + "/";
    if (!url.starts_with(prefix))
        return std::nullopt;
    std::string name(suggested.substr(suggested.find_last_of('/') == std::string_view::npos ? 0 : suggested.find_last_of('/') + 1));
    if (name.empty() || name == "." || name == "..")
        name = "download";
    auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".env" becomes ".env (2)", while
    // "a.tar.gz" becomes "a.tar (2).gz".
    if (dot == 0)
        dot = std::string::npos;
    std::string stem = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (unsigned n = 1; n < 10000; ++n) {
        auto candidate = folder / (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        // O_EXCL makes the check and the claim one step, so two downloads cannot take the same
        // name.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

}
