// Permission failures, run as the unprivileged user 65534 (CI runs as root, and root ignores
// permission bits). The root-side test prepares fixtures owned by root and by 65534, then runs
// the DISABLED_ child test through setpriv.

#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/atomic/atomic.hpp"
#include "desktop/vault/folders.hpp"
#include "desktop/vault/init.hpp"
#include "desktop/vault/log.hpp"
#include "desktop/vault/pages.hpp"
#include "support/as_nobody.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace app_lib::desktop::vault {
namespace {
namespace fs = std::filesystem;
using varzo_test::read_file;
using varzo_test::write_file;

void own_by_nobody(const fs::path& p)
{
    ASSERT_EQ(::chown(p.c_str(), varzo_test::kNobody, varzo_test::kNobody), 0) << p;
}

TEST(Permissions, AsUnprivilegedUser)
{
    if (!varzo_test::setpriv_available()) {
        GTEST_SKIP() << "setpriv is not available: the permission cases were NOT run";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "not root: cannot prepare fixtures owned by another user; the permission cases were NOT run";
    }
    varzo_test::TempDir base;
    varzo_test::TempDir shm("/dev/shm");
    ::chmod(base.path().c_str(), 0755);
    ::chmod(shm.path().c_str(), 0755);

    // Root-owned, read-only for others.
    fs::create_directories(base / "ro");
    write_file(base / "ro" / "page.md", "old");
    fs::create_directories(base / "Wiki" / "vol");
    write_file(base / "Wiki" / "vol" / "p.md", "page");
    write_file(base / "Wiki" / "vol" / "secret.md", "s");
    ::chmod((base / "Wiki" / "vol" / "secret.md").c_str(), 0600);
    fs::create_directories(base / "Wiki" / "locked");
    write_file(base / "Wiki" / "locked" / "x.md", "x");
    ::chmod((base / "Wiki" / "locked").c_str(), 0700);
    fs::create_directories(base / "data-ro");

    // Owned by the unprivileged user.
    fs::create_directories(base / "data");
    own_by_nobody(base / "data");
    write_file(base / "data" / "desktop.json", R"({"wikiRoot":"/x/Wiki","sourcesRoot":"/x/Sources"})");
    ::chmod((base / "data" / "desktop.json").c_str(), 0000); // exists, cannot be read
    fs::create_directories(base / "home" / "Documents");
    own_by_nobody(base / "home");
    own_by_nobody(base / "home" / "Documents");
    fs::create_directories(base / "dest");
    own_by_nobody(base / "dest");
    fs::create_directories(shm / "old" / "Sources" / "locked");
    write_file(shm / "old" / "Sources" / "note.md", "n");
    write_file(shm / "old" / "Sources" / "locked" / "kept.md", "k");
    own_by_nobody(shm / "old");
    own_by_nobody(shm / "old" / "Sources");
    own_by_nobody(shm / "old" / "Sources" / "note.md");
    // "locked" stays root's: the copy can read it, the clean-up cannot remove what is inside.

    auto rc = varzo_test::run_as_nobody("Permissions.DISABLED_Child",
        {{"VARZO_PERM_BASE", base.path().native()}, {"VARZO_PERM_SHM", shm.path().native()}});
    ASSERT_TRUE(rc.has_value()) << "could not start setpriv";
    EXPECT_EQ(*rc, 0) << "the unprivileged child failed; its output is above";
    // What the child left, checked as root.
    EXPECT_EQ(read_file(base / "ro" / "page.md"), "old");
    EXPECT_TRUE(fs::is_empty(base / "data-ro"));
}

TEST(Permissions, DISABLED_Child)
{
    ASSERT_EQ(::geteuid(), varzo_test::kNobody);
    const fs::path base = std::getenv("VARZO_PERM_BASE");
    const fs::path shm = fs::path(std::getenv("VARZO_PERM_SHM")) / "old";

    // The atomic writer in a folder the user may not write: refused, nothing left behind.
    auto w = atomic::write_with(base / "ro" / "page.md", "new", atomic::WriteMode::Normal);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().display(), "Permission denied (os error 13)");
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "ro"), fs::directory_iterator()), 1);

    // Wiki page files.
    VaultState state {base / "data" / "desktop.json",
        VaultConfig {(base / "Wiki").native(), (base / "Sources").native(), std::nullopt, {}, std::nullopt}};
    EXPECT_EQ(write_wiki_page({"vol", "p", "changed"}, state).error(),
        (base / "Wiki" / "vol" / "p.md").native() + ": Permission denied (os error 13)");
    EXPECT_EQ(
        read_wiki_pages({{{"vol", "p"}, {"vol", "secret"}, {"locked", "x"}}}, state)->dump(), R"(["page",null,null])");
    const auto st = *stat_wiki_pages({{{"vol", "secret"}, {"locked", "x"}}}, state);
    EXPECT_TRUE(st[0].is_string() && !st[0].get<std::string>().empty());
    EXPECT_TRUE(st[1].is_null());
    EXPECT_FALSE(is_empty_or_missing(base / "Wiki" / "locked")); // cannot be listed, but exists

    // vault::init: an unreadable settings file is kept aside and the defaults are written.
    auto out = init({base / "data", base / "home" / "Documents", base / "home"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->config.wiki_root, (base / "home" / "Documents" / "Varzo" / "Wiki").native());
    EXPECT_TRUE(fs::exists(fs::symlink_status(base / "data" / "desktop.json.unreadable")));
    // ... and a data folder it may not write fails start-up with the I/O error's text.
    auto refused = init({base / "data-ro", base / "home" / "Documents", base / "home"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Permission denied (os error 13)");

    // A cross-volume move whose clean-up fails has still moved; what was left
    // is logged.
    varzo_test::LogCapture log(vault_log());
    ASSERT_TRUE(move_dir(shm / "Sources", base / "dest" / "Sources"));
    EXPECT_EQ(read_file(base / "dest" / "Sources" / "note.md"), "n");
    EXPECT_EQ(read_file(base / "dest" / "Sources" / "locked" / "kept.md"), "k");
    EXPECT_FALSE(fs::exists(shm / "Sources"));
    EXPECT_TRUE(fs::exists(shm / ".Sources.varzo-moved" / "locked" / "kept.md"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning|app_lib::desktop::vault|vault move: " + (shm / "Sources").native() +
        " was copied to " + (base / "dest" / "Sources").native()))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("what is left stays at " + (shm / ".Sources.varzo-moved").native())) << lines[0];
}

}
}
