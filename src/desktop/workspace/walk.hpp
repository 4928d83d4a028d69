#pragma once
// Folder reading shared by the listings, the search walk and the finder (module-private).
// Any thread; no shared state.

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/text.hpp"

namespace app_lib::desktop::workspace::detail {

enum class Type { File, Folder, Other };

// Calls fn(name, type) for every entry of the folder whose type can be read without
// following links; "." and ".." are left out. fn answers false to stop early.
// Answers false when the folder cannot be opened (missing, not a folder, no permission).
template <class F> bool read_folder(const std::filesystem::path& folder, F&& fn)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            continue;
        }
        Type type = Type::Other;
        unsigned char t = e->d_type;
        if (t == DT_UNKNOWN) {
            struct stat st { };
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            t = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (t == DT_REG) {
            type = Type::File;
        } else if (t == DT_DIR) {
            type = Type::Folder;
        }
        if (!fn(std::string_view(n, std::strlen(n)), type)) {
            break;
        }
    }
    ::closedir(dir);
    return true;
}

inline bool is_utf8_name(std::string_view name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return base::is_utf8(name);
        }
    }
    return true;
}

// Names the walks and listings show: valid UTF-8, not empty, not hidden.
inline bool visible(std::string_view name)
{
    return !name.empty() && name.front() != '.' && is_utf8_name(name);
}

// The extension of a name as `has_ext` sees it: after the last ".", none when the only "."
// is the first character.
inline std::optional<std::string_view> extension(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

// The last "/"-separated component of a path text, trailing "/" ignored.
inline std::string_view last_component(std::string_view path)
{
    while (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension of a target's last component, ASCII lower-cased; none when missing or not UTF-8.
inline std::optional<std::string> ascii_ext(std::string_view target)
{
    const auto ext = extension(last_component(target));
    if (!ext || !is_utf8_name(*ext)) {
        return std::nullopt;
    }
    std::string out(*ext);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}
