/*
 * Exercises the folder rules and the folder move on real temporary directories. Path comparison
 * and the two problem checks decide whether a workspace or a new vault location is acceptable, and
 * they answer with a code or with nothing when there is no objection. The move tests build a small
 * tree, move it and verify the result at the other end, once within a volume and once across two.
 * The last test guards the assumption behind that second run, namely that the two base folders
 * really lie on different devices.
 */
#include "desktop/vault/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace app_lib::desktop::vault {
namespace {
namespace fs = std::filesystem;
using varzo_test::read_file;
using varzo_test::TempDir;
using varzo_test::write_file;

TEST(SamePath, StoredTexts)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Letter case, slash direction and trailing slashes are ignored, also for letters such as Ä.
    // Dot segments are not resolved, so "/a/./b" differs from "/a/b", and "///" trims down to the
    // empty text.
    const Case cases[] = {
        {"/A/b/", "/a/B", true},
        {"/a/./b", "/a/b", false},
        {"/a\\b", "/a/b", true},
        {"/Ärger", "/ärger//", true},
        {"///", "", true},
        {"/a/b", "/a/b/c", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST(WorkspaceProblem, Codes)
{
    TempDir dir;
    const fs::path wiki = dir / "Varzo" / "Wiki";
    fs::create_directories(wiki / "vol");
    fs::create_directories(dir / "Varzo" / "Sources" / "ws");
    write_file(dir / "file.txt", "x");
    fs::create_directory_symlink(wiki, dir / "wiki-link");
    // The root is also an ancestor of the wiki, so this pins that Drive is reported ahead of Wiki.
    EXPECT_EQ(workspace_problem("/", wiki), Problem::Drive);
    EXPECT_EQ(workspace_problem(dir / "Varzo", wiki), Problem::Wiki); // the wiki root's parent
    EXPECT_EQ(workspace_problem(wiki / "vol", wiki), Problem::Wiki); // inside it
    EXPECT_EQ(workspace_problem(dir / "wiki-link", wiki), Problem::Wiki); // links resolved
    EXPECT_EQ(workspace_problem(dir / "file.txt", wiki), Problem::Missing);
    EXPECT_EQ(workspace_problem(dir / "nothing", wiki), Problem::Missing);
    // Sharing a parent with the wiki is fine; only the wiki's ancestors, the wiki itself and what
    // lies inside it are refused.
    EXPECT_EQ(workspace_problem(dir / "Varzo" / "Sources" / "ws", wiki), std::nullopt);
    ::setenv("ProgramData", (dir / "Varzo" / "Sources").c_str(), 1);
    // The same folder passed just above, so the variable must be read on each call and not cached.
    // It is process-wide and has to be unset afterwards, or later tests would see it.
    EXPECT_EQ(workspace_problem(dir / "Varzo" / "Sources" / "ws", wiki), Problem::System);
    ::unsetenv("ProgramData");
}

TEST(RelocationProblem, Codes)
{
    TempDir dir;
    // These current roots are never created on disk; the comparisons below have to work without
    // them.
    const VaultRoots cur {(dir / "V" / "Wiki").native(), (dir / "V" / "Sources").native()};
    fs::create_directories(dir / "full" / "Wiki");
    // A hidden file is enough to make the target count as not empty.
    write_file(dir / "full" / "Wiki" / ".hidden", "x");
    fs::create_directories(dir / "empty" / "Wiki");
    fs::create_directories(dir / "empty" / "Sources");
    auto at = [&](const fs::path& f) { return VaultRoots {(f / "Wiki").native(), (f / "Sources").native()}; };
    EXPECT_EQ(relocation_problem(cur, at(dir / "V")), Problem::Same);
    // Keeping just one root is not Same but Nested, because the new wiki root equals the old one.
    EXPECT_EQ(relocation_problem(cur, VaultRoots {cur.wiki_root, (dir / "other").native()}), Problem::Nested);
    EXPECT_EQ(relocation_problem(cur, at(dir / "V" / "Wiki" / "x")), Problem::Nested);
    EXPECT_EQ(relocation_problem(cur, at(dir / "full")), Problem::NotEmpty);
    // The first flag marks the wiki as already moved, so its filled target is no longer an
    // objection. This is what lets an interrupted move be resumed.
    EXPECT_EQ(relocation_problem(cur, at(dir / "full"), MovedRoots {true, false}), std::nullopt);
    EXPECT_EQ(relocation_problem(cur, at(dir / "empty")), std::nullopt);
    EXPECT_EQ(relocation_problem(cur, at(dir / "missing")), std::nullopt);
    // The wiki root of one side is never compared with the sources root of the other.
    EXPECT_EQ(relocation_problem(cur, VaultRoots {(dir / "n" / "W").native(), cur.wiki_root + "/inner"}), std::nullopt);
}

TEST(IsEmptyOrMissing, Cases)
{
    TempDir dir;
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "hidden");
    write_file(dir / "hidden" / ".x", "");
    write_file(dir / "file", "");
    EXPECT_TRUE(is_empty_or_missing(dir / "empty"));
    EXPECT_TRUE(is_empty_or_missing(dir / "missing"));
    EXPECT_FALSE(is_empty_or_missing(dir / "hidden"));
    // A zero-byte file is neither an empty folder nor missing, so it must not be taken as a free
    // target.
    EXPECT_FALSE(is_empty_or_missing(dir / "file"));
}

// A small tree with a file, a nested folder, a link and modes to carry.
void make_tree(const fs::path& root)
{
    fs::create_directories(root / "ws" / "sub");
    write_file(root / "ws" / "note.md", "note");
    write_file(root / "ws" / "sub" / "run.sh", "#!/bin/sh");
    ::chmod((root / "ws" / "sub" / "run.sh").c_str(), 0750);
    fs::create_symlink("note.md", root / "ws" / "link.md");
    // The target does not exist, so a copy that followed links would fail here instead of
    // recreating the link.
    fs::create_symlink("/nonexistent/target", root / "ws" / "dangling");
}

void expect_tree(const fs::path& root)
{
    EXPECT_EQ(read_file(root / "ws" / "note.md"), "note");
    EXPECT_EQ(read_file(root / "ws" / "sub" / "run.sh"), "#!/bin/sh");
    struct stat st { };
    ::stat((root / "ws" / "sub" / "run.sh").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    // The link itself is inspected, not its target. A failing ASSERT in this helper returns only
    // from the helper, and the calling test goes on.
    ASSERT_TRUE(fs::is_symlink(root / "ws" / "link.md"));
    EXPECT_EQ(fs::read_symlink(root / "ws" / "link.md"), "note.md");
    ASSERT_TRUE(fs::is_symlink(root / "ws" / "dangling"));
    EXPECT_EQ(fs::read_symlink(root / "ws" / "dangling"), "/nonexistent/target");
}

// The name becomes the test's suffix, so it may hold only letters, digits and underscores.
struct Volumes {
    const char* name;
    fs::path from_base;
    fs::path to_base;
};

// A rename cannot cross volumes, so running the same tests on both pairs covers the plain rename
// as well as the copy that must replace it.
class MoveDir : public testing::TestWithParam<Volumes> { };

TEST_P(MoveDir, MovesWholeTree)
{
    TempDir a(GetParam().from_base);
    TempDir b(GetParam().to_base);
    const fs::path from = a / "Sources";
    const fs::path to = b / "new" / "Sources";
    make_tree(from);
    fs::create_directories(to); // an empty target folder is replaced
    ASSERT_TRUE(move_dir(from, to));
    EXPECT_FALSE(fs::exists(from));
    expect_tree(to);
    // Nothing is left beside either folder (staging or set-aside folders).
    EXPECT_TRUE(fs::is_empty(a.path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(b / "new"), fs::directory_iterator()), 1);
}

TEST_P(MoveDir, RefusesNonEmptyTargetAndMissingSourceIsNoOp)
{
    TempDir a(GetParam().from_base);
    TempDir b(GetParam().to_base);
    make_tree(a / "S");
    fs::create_directories(b / "T");
    write_file(b / "T" / "x", "x");
    auto r = move_dir(a / "S", b / "T");
    ASSERT_FALSE(r);
    // 39 is Linux's ENOTEMPTY. Both volume pairs must report the same text, whichever way the move
    // is carried out.
    EXPECT_EQ(r.error().display(), "Directory not empty (os error 39)");
    expect_tree(a / "S");
    // A missing source counts as success and must not create the target, so a move can be repeated
    // after one folder has already gone.
    EXPECT_TRUE(move_dir(a / "missing", b / "U"));
    EXPECT_FALSE(fs::exists(b / "U"));
}

INSTANTIATE_TEST_SUITE_P(Volumes, MoveDir,
    testing::Values(Volumes {"OneVolume", "/tmp", "/tmp"}, Volumes {"AcrossVolumes", "/dev/shm", "/tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveDir, VolumesReallyDiffer)
{
    struct stat shm { };
    struct stat tmp { };
    ASSERT_EQ(::stat("/dev/shm", &shm), 0);
    ASSERT_EQ(::stat("/tmp", &tmp), 0);
    // If both paths shared a device, the cross-volume cases would still pass, but through a
    // rename, hence the explicit check.
    EXPECT_NE(shm.st_dev, tmp.st_dev) << "/dev/shm and /tmp lie on one volume; the cross-volume cases prove nothing";
}

}
}
