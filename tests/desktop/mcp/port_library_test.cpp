/*
 * Installs short byte strings as the port library below a temporary base folder and checks the
 * tree that results: varzo-webext, in it a folder named by hash, and in that a single file. The
 * first test follows one library through an install, a second install with other bytes and a
 * repeat after the folder was changed. The others cover installs that must fail and how
 * XDG_RUNTIME_DIR decides the base folder.
 */
#include "desktop/mcp/port_library.hpp"

#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace app_lib::desktop;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned mode_of(const fs::path& path)
{
    // lstat reports on a link itself, so a symlink cannot pass with the mode of its target. The
    // mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}

TEST(PortLibrary, IsWrittenIntoPrivateFoldersNamedAfterItsHashAndAloneThere)
{
    varzo_test::TempDir dir;
    const auto one = bytes_of("library one");
    auto folder = mcp::install_port_library(dir.path(), one);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->parent_path(), dir.path() / "varzo-webext");
    EXPECT_EQ(folder->filename().string().size(), 64u); // SHA-256 in hex
    EXPECT_EQ(read(*folder / mcp::kPortLibraryName), "library one");
    EXPECT_EQ(mode_of(dir.path() / "varzo-webext"), 0700u);
    EXPECT_EQ(mode_of(*folder), 0700u);
    // Only write access for group and others is ruled out: 0644 and 0500 would both pass.
    EXPECT_EQ(mode_of(*folder / mcp::kPortLibraryName) & 022, 0u);

    // Other bytes get a folder of their own; the first one's stays as it was.
    auto other = mcp::install_port_library(dir.path(), bytes_of("library two"));
    ASSERT_TRUE(other) << other.error();
    EXPECT_NE(*other, *folder);
    EXPECT_EQ(read(*folder / mcp::kPortLibraryName), "library one");

    // Whatever else lies in the folder is removed (WebKit would load it), and a changed file is
    // written again.
    varzo_test::write_file(*folder / "stale.so", "old");
    ::chmod((*folder / mcp::kPortLibraryName).c_str(), 0600);
    // The chmod before this gives the owner write access, whatever mode the install left.
    varzo_test::write_file(*folder / mcp::kPortLibraryName, "tampered");
    auto again = mcp::install_port_library(dir.path(), one);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *folder);
    EXPECT_FALSE(fs::exists(*folder / "stale.so"));
    EXPECT_EQ(read(*folder / mcp::kPortLibraryName), "library one");
    // The iterator skips only "." and "..", so a hidden or temporary leftover would be counted
    // too.
    std::vector<fs::path> entries(fs::directory_iterator(*folder), {});
    EXPECT_EQ(entries.size(), 1u);
}

TEST(PortLibrary, RefusesFoldersOthersCanChangeOrThatAreLinks)
{
    const auto bytes = bytes_of("library");
    {
        varzo_test::TempDir dir;
        // create_directory is subject to the umask (022 would give 0755), hence the explicit chmod
        // to 0777.
        fs::create_directory(dir / "varzo-webext");
        ::chmod((dir / "varzo-webext").c_str(), 0777);
        auto r = mcp::install_port_library(dir.path(), bytes);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("not a private folder"), std::string::npos) << r.error();
    }
    {
        varzo_test::TempDir dir;
        varzo_test::TempDir elsewhere;
        fs::create_directory_symlink(elsewhere.path(), dir / "varzo-webext");
        EXPECT_FALSE(mcp::install_port_library(dir.path(), bytes));
    }
    {
        // The hash folder is checked too.
        varzo_test::TempDir dir;
        auto first = mcp::install_port_library(dir.path(), bytes);
        ASSERT_TRUE(first);
        ::chmod(first->c_str(), 0755);
        // The same bytes lead to the same hash folder, which others can now read and enter.
        EXPECT_FALSE(mcp::install_port_library(dir.path(), bytes));
    }
    {
        varzo_test::TempDir dir;
        EXPECT_FALSE(mcp::install_port_library(dir.path(), {}));
    }
}

TEST(PortLibrary, GoesUnderTheRuntimeFolderWhenThereIsOne)
{
    {
        varzo_test::ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(mcp::port_library_base("/data"), fs::path("/run/user/1000"));
    }
    {
        // A relative value is passed over and the argument comes back.
        varzo_test::ScopedEnv env("XDG_RUNTIME_DIR", "relative");
        EXPECT_EQ(mcp::port_library_base("/data"), fs::path("/data"));
    }
}
