/*
 * Builds the data folder's path from the environment, with the account database as the last source
 * for the home folder; it creates nothing on disk.
 */
#include "base/app_dirs.hpp"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace app_lib::base {
namespace {

std::string account_home()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    // pw_dir points into buffer, so it is copied out here.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

}

std::expected<std::filesystem::path, std::string> app_data_dir()
{
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = std::filesystem::path(home && *home ? std::string(home) : account_home()) / ".local/share";
    }
    // An unknown home leaves the relative ".local/share", caught here.
    if (!data.is_absolute())
        return std::unexpected(std::string("unknown path"));
    return data / kAppIdentifier;
}

}
