#include "desktop/os/dirs.hpp"

#include <glib.h>

namespace app_lib::desktop::os {

std::optional<std::filesystem::path> documents_dir()
{
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> home_dir()
{
    if (const char* dir = g_get_home_dir(); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir);
    }
    return std::nullopt;
}

auto app_data_dir() -> std::expected<std::filesystem::path, std::string>
{
    // g_get_user_data_dir follows $XDG_DATA_HOME and defaults to ~/.local/share.
    const char* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0' || base[0] != '/') {
        return std::unexpected("unknown path");
    }
    return std::filesystem::path(base) / "com.varzo.app";
}

}
