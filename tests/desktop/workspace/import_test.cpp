/*
 * Checks how outside files and folders are copied into a workspace, both directly and through the
 * record of dropped paths. Copying filters by kind, picks free names instead of overwriting, and
 * reports what was copied or skipped. The drop commands accept just the paths held in a Drops
 * record: an import uses the record up whatever its outcome, while reading a dropped image leaves
 * it in place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/workspace/import.hpp"
#include "desktop/workspace/transfer_commands.hpp"
#include "desktop/workspace/transfer_fixture.hpp"

namespace ws = app_lib::desktop::workspace;
namespace fs = std::filesystem;
using varzo_test::read_file;
using varzo_test::write_file;

namespace {

std::string error_of(const ws::transfer::Reply& r)
{
    return r ? std::string("ok") : r.error();
}

TEST(Import, FolderCopyTakesFreeNamesAndReportsSkippedEntries)
{
    varzo_test::Workspace w;
    // A folder of that name is already in the destination, so the copy becomes "Photos (1)"
    // instead of merging into it.
    fs::create_directories(w.root / "dest" / "Photos");
    const auto photos = w.outside / "Photos";
    fs::create_directories(photos / "inner");
    write_file(photos / "a.png", "png");
    write_file(photos / "a.exe", "exe");
    write_file(photos / ".DS_Store", "x");
    write_file(photos / "inner" / "REPORT.PDF", "pdf");
    fs::create_symlink(photos / "a.png", photos / "link.png");
    write_file(w.outside / "Makefile", "all:");
    ::mkfifo((w.outside / "pipe.md").c_str(), 0600);

    // The pipe has an accepted extension, so it must be refused for its kind; opening it to read
    // would wait for a writer.
    auto report = ws::import_paths(w.root, "dest", {photos, w.outside / "Makefile", w.outside / "pipe.md"});
    ASSERT_TRUE(report);
    // Only the top-level item is reported, not the files copied within it.
    EXPECT_EQ(report->copied, std::vector<std::string>({"Photos (1)"}));
    auto skipped = report->skipped;
    // Directory order is not fixed, so the names are sorted before comparing.
    std::sort(skipped.begin(), skipped.end());
    // Entries from inside Photos appear by bare name. The .DS_Store file is left out without being
    // reported.
    EXPECT_EQ(skipped, std::vector<std::string>({"Makefile", "a.exe", "link.png", "pipe.md"}));
    EXPECT_EQ(read_file(w.root / "dest" / "Photos (1)" / "a.png"), "png");
    EXPECT_EQ(read_file(w.root / "dest" / "Photos (1)" / "inner" / "REPORT.PDF"), "pdf");
    EXPECT_FALSE(fs::exists(w.root / "dest" / "Photos (1)" / ".DS_Store"));
    EXPECT_FALSE(fs::exists(w.root / "dest" / "Photos (1)" / "a.exe"));
}

TEST(Import, NamingTable)
{
    struct Case {
        std::string name;
        bool importable;
    };
    // The extension decides, in any case. A name with no dot, with just a leading dot, or with
    // nothing after the dot has none and is refused.
    const Case cases[] = {
        {"REPORT.PDF", true},
        {"notes.md", true},
        {"Makefile", false},
        {".env", false},
        {"a.exe", false},
        {"main.rs", true},
        {"x.YAML", true},
        {"clip.MOV", true},
        {"trailing.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ws::importable(c.name), c.importable) << c.name;
    }
    EXPECT_TRUE(ws::is_image_path("photo.PNG"));
    EXPECT_FALSE(ws::is_image_path("notes.txt"));
}

TEST(Import, FolderIntoItselfIsSkippedAndOthersCopied)
{
    varzo_test::Workspace w;
    fs::create_directories(w.root / "a" / "b");
    write_file(w.outside / "x.md", "x");
    // The destination a/b lies inside a, so copying a there would keep feeding on its own output.
    // That item is skipped and the remaining ones still go through.
    auto report = ws::import_paths(w.root, "a/b", {w.root / "a", w.outside / "x.md"});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->skipped, std::vector<std::string>({"a"}));
    EXPECT_EQ(report->copied, std::vector<std::string>({"x.md"}));
}

TEST(Import, DestinationErrors)
{
    varzo_test::Workspace w;
    write_file(w.root / "file.md", "x");
    // The source lists are empty, so these errors come from the destination alone. The reserved
    // folder is recognised in any case and before its existence is tested.
    EXPECT_EQ(ws::import_paths(w.root, "Conversations/x", {}).error(), "conversations");
    EXPECT_EQ(ws::import_paths(w.root, "file.md", {}).error(), "notFound");
    EXPECT_EQ(ws::import_paths(w.root, "missing", {}).error(), "notFound");
    EXPECT_EQ(ws::import_paths(w.root, "../x", {}).error(), "outside");
}

TEST(Import, FreeNameNeverOverwritesAndCopiesPermissions)
{
    varzo_test::Workspace w;
    write_file(w.root / "a.md", "old");
    write_file(w.root / "a (1).md", "older");
    write_file(w.outside / "a.md", "new");
    ::chmod((w.outside / "a.md").c_str(), 0640);
    auto report = ws::copy_all(w.root, {w.outside / "a.md"}, false);
    // Both a.md and "a (1).md" are taken, so the count goes on to 2.
    EXPECT_EQ(report.copied, std::vector<std::string>({"a (2).md"}));
    EXPECT_EQ(read_file(w.root / "a.md"), "old");
    EXPECT_EQ(read_file(w.root / "a (2).md"), "new");
    struct stat st { };
    ::stat((w.root / "a (2).md").c_str(), &st);
    // The mask removes the file-type bits, leaving the permissions to compare with the source's
    // 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Drops, OnlyRecordedPathsMatchAndTheRecordIsTakenOnce)
{
    varzo_test::Workspace w;
    ws::Drops drops;
    write_file(w.outside / "a.md", "a");
    drops.replace({(w.outside / "a.md").string()});
    // Not part of the drop: refused, and the record is used up all the same.
    EXPECT_EQ(
        error_of(ws::transfer::import_dropped(w.vault, drops, "", {(w.outside / "b.md").string()})), "nothingDropped");
    EXPECT_TRUE(drops.copy().empty());

    // The refused attempt emptied the record, so it has to be filled again.
    drops.replace({(w.outside / "a.md").string()});
    // Paths are compared in a normal form: the doubled and trailing slashes here still match the
    // recorded a.md.
    auto answer = ws::transfer::import_dropped(w.vault, drops, "", {w.outside.string() + "//a.md/"});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["copied"], app_lib::framework::Json::array({"a.md"}));
    EXPECT_EQ(
        error_of(ws::transfer::import_dropped(w.vault, drops, "", {(w.outside / "a.md").string()})), "nothingDropped");
}

TEST(Drops, ImportWithoutWorkspaceStillEmptiesTheRecord)
{
    varzo_test::Workspace w;
    w.close();
    ws::Drops drops;
    drops.replace({"/x/a.md"});
    // The path matches the record, so the error comes from the closed workspace, and the record
    // must be gone even so.
    EXPECT_EQ(error_of(ws::transfer::import_dropped(w.vault, drops, "", {"/x/a.md"})), "noWorkspace");
    EXPECT_TRUE(drops.copy().empty());
}

TEST(Drops, DroppedImageLimitAndKinds)
{
    varzo_test::TempDir dir;
    ws::Drops drops;
    const auto at_limit = dir / "photo.PNG";
    const auto over = dir / "big.png";
    // The size limit is inclusive, so the second file is one byte too large.
    write_file(at_limit, std::string(ws::kDroppedImageLimit, 'p'));
    write_file(over, std::string(ws::kDroppedImageLimit + 1, 'p'));
    write_file(dir / "notes.txt", "t");
    drops.replace({at_limit.string(), over.string(), (dir / "notes.txt").string()});
    // Reading twice shows that, unlike an import, this does not use up the record.
    for (int twice = 0; twice < 2; ++twice) {
        auto bytes = ws::read_dropped_image(drops, at_limit.string());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), ws::kDroppedImageLimit);
    }
    EXPECT_EQ(ws::read_dropped_image(drops, over.string()).error(), "tooLarge");
    // This path is in the record, so it is refused for its kind; the next one was never dropped
    // and fails on the record itself.
    EXPECT_EQ(ws::read_dropped_image(drops, (dir / "notes.txt").string()).error(), "notImage");
    EXPECT_EQ(ws::read_dropped_image(drops, "/elsewhere/a.png").error(), "nothingDropped");
    EXPECT_EQ(drops.copy().size(), 3u);
}

}
