/*
 * Exercises one-level folder listings and recursive file walks against real directory trees. Each
 * test builds its own workspace with the Ws fixture, then calls either the functions that take a
 * root path or the command functions that take the shared state, and compares the returned paths.
 * One-level listings are compared in exact order because sorting is part of their result. Walk
 * results are sorted first or only counted, since the order in which a walk meets files is not
 * fixed. The cap and budget tests create thousands of real entries, because the limits are reached
 * by counting what is on disk.
 */
#include "desktop/workspace/listing.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "desktop/workspace/file_commands.hpp"
#include "fixture.hpp"

namespace app_lib::desktop::workspace {
namespace {
namespace fs = std::filesystem;
using testing_fixture::set_mtime;
using testing_fixture::Ws;

// Keeps the order of the entries, so a single comparison checks both which entries came back and
// how they were sorted.
std::vector<std::string> paths_of(const std::vector<Entry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.path);
    }
    return out;
}

using V = std::vector<std::string>;

TEST(ListFolder, SortsFoldersFirstThenNamesIgnoringCaseAndHidesDotNames)
{
    Ws w;
    w.folder(".git");
    w.put("B.md");
    w.put("a.md");
    w.folder("z");
    w.put("z/x.md");
    w.put("\xc3\x84pfel.md"); // "Äpfel": lower-cased "äpfel" sorts after ASCII names
    // The link points at a folder, yet it is expected between "B.md" and the last file: links are
    // sorted among the files and not followed to see what they lead to.
    fs::create_symlink(w.root / "z", w.root / "link");
    // The byte 0xff cannot occur in UTF-8. The expected list below has no such entry, so a name
    // that is not valid text is left out and does not fail the whole listing.
    const std::string bad("bad\xff.md");
    w.put(bad);

    auto l = list_folder(w.root, "", false, SIZE_MAX);
    ASSERT_TRUE(l);
    // By bytes "B.md" would come before "a.md", since 'B' is 0x42 and 'a' is 0x61. The order here
    // holds only if names are compared without case.
    EXPECT_EQ(paths_of(l->entries), (V {"z", "a.md", "B.md", "link", "\xc3\x84pfel.md"}));
    EXPECT_TRUE(l->entries[0].is_dir);
    EXPECT_FALSE(l->entries[3].is_dir); // a link is never a folder here
    EXPECT_GT(l->entries[0].modified, 0U);

    // Result paths are built on the folder text as it was passed: "./" stays in front of the name,
    // and the slash of "z/" is not doubled.
    EXPECT_EQ(paths_of(list_folder(w.root, "./", false, SIZE_MAX)->entries)[0], "./z");
    EXPECT_EQ(paths_of(list_folder(w.root, "z/", false, SIZE_MAX)->entries), (V {"z/x.md"}));
}

TEST(ListFolder, ByTimeNewestFirstWithinFoldersAndFiles)
{
    Ws w;
    set_mtime(w.put("old.md"), 1000);
    set_mtime(w.put("new.md"), 2000);
    // Both folders are older than both files, yet they must come first: the folder grouping
    // outranks the time order, which applies only inside each group.
    set_mtime(w.folder("d1"), 100);
    set_mtime(w.folder("d2"), 200);
    auto l = list_folder(w.root, "", true, SIZE_MAX);
    ASSERT_TRUE(l);
    EXPECT_EQ(paths_of(l->entries), (V {"d2", "d1", "new.md", "old.md"}));
    // set_mtime takes seconds while the entry holds milliseconds, so 2000 becomes 2,000,000.
    EXPECT_EQ(l->entries[2].modified, 2'000'000U);
}

TEST(ListFolder, CapKeepsTheFirstOfTheSortedOrder)
{
    Ws w;
    for (int k = 0; k < 5003; ++k) {
        char name[32];
        // Creates the names in descending order, from f05002.md at k = 0 down to f00000.md at k =
        // 5002, so creation order differs from the sorted order checked below.
        std::snprintf(name, sizeof name, "f%05d.md", 5002 - k);
        w.put(name);
    }
    auto answer = list_tree_folder(w.state, "", std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["entries"].size(), 5000U);
    // 5003 files less the 5000 returned leaves 3. The first and last kept names show that sorting
    // comes before the cut; cutting first could drop names from the front.
    EXPECT_EQ((*answer)["more"], 3);
    EXPECT_EQ((*answer)["entries"][0]["path"], "f00000.md");
    EXPECT_EQ((*answer)["entries"][4999]["path"], "f04999.md");
    // Pins the order of keys in the serialised entry: the eight characters compared are the
    // opening brace, the quoted key "name" and its colon.
    EXPECT_EQ((*answer)["entries"][0].dump().substr(0, 8), R"({"name":)");
}

TEST(ListFolder, Errors)
{
    Ws w;
    w.put("file.md");
    EXPECT_EQ(list_tree_folder(w.state, "file.md", false).error(), "notFound");
    EXPECT_EQ(list_tree_folder(w.state, "../x", false).error(), "outside");
    EXPECT_EQ(list_workspace(w.state, "missing").error(), "notFound");
    {
        // The inner block releases the lock before the commands below receive the same state.
        auto lock = w.state.lock();
        lock->config.workspace.reset();
    }
    EXPECT_EQ(list_workspace(w.state, "").error(), "noWorkspace");
    EXPECT_EQ(list_workspace_files(w.state, std::nullopt, std::nullopt).error(), "noWorkspace");
    EXPECT_EQ(list_workspace_notes(w.state, std::nullopt).error(), "noWorkspace");
    EXPECT_EQ(find_workspace_notes(w.state, "x", std::nullopt).error(), "noWorkspace");
}

TEST(ListFiles, LimitsAndTruncation)
{
    Ws w;
    // A limit of 0 on an empty tree is not a truncation. The flag tells that something was left
    // out, not that the limit was reached; the same call with files present sets it.
    auto empty = list_files(w.root, 0, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
    EXPECT_FALSE(empty->truncated);

    w.put("a.md");
    w.put("sub/b.md");
    w.put(".hidden/c.md");
    w.put("conversations/chat.md");
    fs::create_symlink(w.root / "a.md", w.root / "link.md");

    auto zero = list_files(w.root, 0, std::nullopt);
    EXPECT_TRUE(zero->files.empty());
    EXPECT_TRUE(zero->truncated);

    auto all = list_files(w.root, std::nullopt, std::nullopt);
    auto got = paths_of(all->files);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (V {"a.md", "conversations/chat.md", "sub/b.md"})); // no links, no hidden
    EXPECT_FALSE(all->truncated);

    auto two = list_files(w.root, 2, std::nullopt);
    EXPECT_EQ(two->files.size(), 2U);
    EXPECT_TRUE(two->truncated);
    auto three = list_files(w.root, 3, std::nullopt);
    EXPECT_EQ(three->files.size(), 3U);
    EXPECT_FALSE(three->truncated); // exactly the limit, nothing left over

    // Larger limits are lowered to 50,000: 49,998 more files make 50,001.
    const fs::path many = w.folder("many");
    for (int k = 0; k < 49'998; ++k) {
        // The names have no extension, so the total passes 50,000 only if the walk counts files of
        // any kind.
        varzo_test::write_file(many / ("f" + std::to_string(k)), "");
    }
    auto big = list_files(w.root, 100'000, std::nullopt);
    EXPECT_EQ(big->files.size(), 50'000U);
    EXPECT_TRUE(big->truncated);
}

TEST(ListFiles, OfAFolder)
{
    Ws w;
    w.put("docs/x.md");
    w.put("docs/deep/y.md");
    w.put("other.md");
    auto l = list_files(w.root, std::nullopt, "docs/");
    ASSERT_TRUE(l);
    auto got = paths_of(l->files);
    std::sort(got.begin(), got.end());
    // Paths stay relative to the workspace root even when the walk starts in a subfolder.
    EXPECT_EQ(got, (V {"docs/deep/y.md", "docs/x.md"}));
    // The walk tells a file apart from a missing folder, whereas list_tree_folder answers
    // "notFound" for both.
    EXPECT_EQ(list_files(w.root, std::nullopt, "other.md").error(), Code::NotFolder);
    EXPECT_EQ(list_files(w.root, std::nullopt, "nope").error(), Code::NotFound);
    EXPECT_EQ(paths_of(list_files(w.root, std::nullopt, "/")->files).size(), 3U); // "/" trims to the whole workspace
}

TEST(ListFiles, FolderBudgetStopsTheWalk)
{
    Ws w;
    for (int k = 0; k < 20'001; ++k) {
        fs::create_directory(w.root / ("d" + std::to_string(k)));
    }
    w.put("d20000/last.md");
    auto l = list_files(w.root, std::nullopt, std::nullopt);
    EXPECT_TRUE(l->truncated); // root + 20,001 folders: more than 20,000 to read
}

TEST(NoteWalk, NotesAndNamedNotes)
{
    Ws w;
    w.put("Plan.md");
    w.put("sub/PLAN.MD");
    w.put("plan");
    w.put("plan.txt");
    w.put("conversations/plan.md");
    fs::create_symlink(w.root / "Plan.md", w.root / "linked.md");

    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(*walk_notes(w.root, kNoteListLimit, std::nullopt, false)),
        (V {"Plan.md", "conversations/plan.md", "sub/PLAN.MD"}));
    // With the last argument true the filter on notes is dropped: the three notes plus "plan" and
    // "plan.txt" make 5. The link is still not counted.
    EXPECT_EQ(sorted(*walk_notes(w.root, kNoteListLimit, std::nullopt, true)).size(), 5U);
    auto found = find_workspace_notes(w.state, "PLAN", false);
    ASSERT_TRUE(found);
    std::vector<std::string> names = *found;
    EXPECT_EQ(sorted(names), (V {"Plan.md", "conversations/plan.md", "sub/PLAN.MD"}));
    // With the flag set, a file named exactly "plan" matches as well as "plan.md", but "plan.txt"
    // does not. Without it, only the .md files match.
    names = *find_workspace_notes(w.state, "plan", true);
    EXPECT_EQ(sorted(names), (V {"Plan.md", "conversations/plan.md", "plan", "sub/PLAN.MD"}));
    // Reaching the limit shortens the list without an error or a flag, so a caller sees just the
    // two paths.
    EXPECT_EQ(walk_notes(w.root, 2, std::nullopt, false)->size(), 2U);
    EXPECT_EQ(walk_notes(w.root / "missing", 2, std::nullopt, false).error(), Code::NotFound);
}

}
}
