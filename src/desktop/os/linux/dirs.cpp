/*
 * Asks GLib for the user's documents and home folders and answers none for a null or empty string,
 * so callers never receive an empty path.
 */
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

}
