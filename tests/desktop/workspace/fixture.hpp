#pragma once
// A temporary vault with an open workspace "ws" under its sources root, for the workspace
// file tests.

#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include "desktop/vault/state.hpp"
#include "support/temp_dir.hpp"

namespace app_lib::desktop::workspace::testing_fixture {

struct Ws {
    varzo_test::TempDir dir;
    std::filesystem::path root = dir / "Sources" / "ws";
    vault::VaultState state {dir / "desktop.json",
        vault::VaultConfig {(dir / "Wiki").native(), (dir / "Sources").native(), "ws", {}, std::nullopt}};
    Ws() { std::filesystem::create_directories(root); }

    // Writes a file under the root, creating its folders.
    std::filesystem::path put(const std::string& rel, std::string_view bytes = "") const
    {
        const auto p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        varzo_test::write_file(p, bytes);
        return p;
    }
    std::filesystem::path folder(const std::string& rel) const
    {
        std::filesystem::create_directories(root / rel);
        return root / rel;
    }
};

// Sets an entry's own modification time (seconds since the epoch), links not followed.
inline void set_mtime(const std::filesystem::path& p, long seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}
