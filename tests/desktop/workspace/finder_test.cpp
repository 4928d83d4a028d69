/*
 * Checks the workspace file search: what is matched, how hits are ordered and limited, and when a
 * search is stopped early. Files whose name matches come ahead of those matched by their path
 * alone. The cancellation test uses the lower-level pair, where begin_find issues a number for a
 * window and find_files gives up once that window has a newer one or its deadline has passed.
 */
#include "desktop/workspace/finder.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "desktop/workspace/file_commands.hpp"
#include "fixture.hpp"

namespace app_lib::desktop::workspace {
namespace {
namespace fs = std::filesystem;
using testing_fixture::Ws;
using V = std::vector<std::string>;

// Keeps the result order, so tests sort the list themselves where the order of the directory walk
// would show.
V paths_of(const FileList& l)
{
    V out;
    for (const auto& e : l.files) {
        out.push_back(e.path);
    }
    return out;
}

TEST(Finder, NameHitsThenPathHits)
{
    Ws w;
    w.put("Projects/2024/Report.PDF");
    w.put("Projects/2024/other.md");
    w.put("conversations/report-chat.md");
    w.put(".hidden/report.md");
    w.put("a/.report.md");
    fs::create_symlink(w.root / "Projects", w.root / "report-link");
    // File names are lowered before matching, so "report" finds Report.PDF. Hidden files, hidden
    // folders and links are left out, but the conversations folder is searched.
    auto r = find_workspace_files(w.root, "main", {"report"}, std::nullopt);
    V got = paths_of(r);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (V {"Projects/2024/Report.PDF", "conversations/report-chat.md"}));
    EXPECT_FALSE(r.truncated);
    EXPECT_FALSE(r.files[0].is_dir);
    EXPECT_GT(r.files[0].modified, 0U);

    // Neither file name contains this text; it matches the lowered relative path, as in
    // "projects/2024/other.md".
    auto p = find_workspace_files(w.root, "main", {"projects/2"}, std::nullopt);
    V ps = paths_of(p);
    std::sort(ps.begin(), ps.end());
    EXPECT_EQ(ps, (V {"Projects/2024/Report.PDF", "Projects/2024/other.md"}));

    // Names come before paths whatever the walk order.
    w.put("zz/report/x.txt");
    w.put("zz/report/y-report.txt");
    // Here x.txt matches through its folder alone and y-report.txt by name, so x.txt has to come
    // last.
    auto mixed = find_workspace_files(w.root, "main", {"report"}, std::nullopt);
    EXPECT_EQ(mixed.files.back().path, "zz/report/x.txt");
}

TEST(Finder, FormsAndLimits)
{
    Ws w;
    for (int k = 0; k < 600; ++k) {
        w.put("d/file" + std::to_string(k) + ".md");
    }
    EXPECT_TRUE(find_workspace_files(w.root, "main", {}, std::nullopt).files.empty());
    auto blanks = find_workspace_files(w.root, "main", {"", ""}, std::nullopt);
    EXPECT_TRUE(blanks.files.empty());
    EXPECT_FALSE(blanks.truncated);
    // The 600 matching files exceed all the limits: no limit given means 200, zero is raised to 1,
    // and 1000 is lowered to 500.
    EXPECT_EQ(find_workspace_files(w.root, "main", {"file"}, std::nullopt).files.size(), 200U);
    EXPECT_EQ(find_workspace_files(w.root, "main", {"file"}, 0).files.size(), 1U);
    auto many = find_workspace_files(w.root, "main", {"file"}, 1000);
    EXPECT_EQ(many.files.size(), 500U);
    EXPECT_FALSE(many.truncated); // stopped early by the limit
    EXPECT_TRUE(
        find_workspace_files(w.root, "main", {"FILE"}, std::nullopt).files.empty()); // forms are not lower-cased
    // Just the first four forms are used. The fifth, "file", would have matched all 600 files.
    EXPECT_TRUE(find_workspace_files(w.root, "main", {"x", "y", "z", "w", "file"}, std::nullopt).files.empty());
    EXPECT_EQ(prepare_forms({std::string(250, 'a')})[0].size(), 200U);
    w.put(std::string(200, 'a') + "-mark.md");
    // The form is cut to its first 200 characters, which drops "-other" and leaves the run of
    // letters that the "-mark.md" file does contain.
    EXPECT_EQ(find_workspace_files(w.root, "main", {std::string(200, 'a') + "-other"}, std::nullopt).files.size(), 1U);
}

TEST(Finder, PathHitsAreTheFirstFoundUpToTheLimit)
{
    Ws w;
    for (int k = 0; k < 5; ++k) {
        w.put("deep/f" + std::to_string(k) + ".md");
    }
    auto r = find_workspace_files(w.root, "main", {"deep/"}, 3);
    EXPECT_EQ(r.files.size(), 3U);
    EXPECT_FALSE(r.truncated); // path hits never stop the walk
}

TEST(Finder, NewerCallOfTheSameWindowStopsTheOlder)
{
    Ws w;
    w.put("a/x.md");
    // Far enough away that the deadline plays no part in the first two searches.
    const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::uint64_t first = begin_find("win-1");
    const std::uint64_t other = begin_find("win-2");
    EXPECT_GT(other, first);
    // Another window's call leaves this one running.
    auto still = find_files(w.root, {"x"}, 10, far, "win-1", first);
    EXPECT_EQ(paths_of(still), (V {"a/x.md"}));
    EXPECT_FALSE(still.truncated);
    (void)begin_find("win-1");
    // The second begin_find for win-1 has made this number stale, so the search ends as truncated
    // with no files.
    auto stopped = find_files(w.root, {"x"}, 10, far, "win-1", first);
    EXPECT_TRUE(stopped.truncated);
    EXPECT_TRUE(stopped.files.empty());
    // This number is still current for win-2; it is the deadline, already reached, that stops the
    // search.
    auto late = find_files(w.root, {"x"}, 10, std::chrono::steady_clock::now(), "win-2", other);
    EXPECT_TRUE(late.truncated);
}

TEST(Finder, CommandAnswer)
{
    Ws w;
    w.put("Plan.md");
    auto a = find_workspace_files(w.state, "main", {"plan"}, std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)["files"][0]["path"], "Plan.md");
    EXPECT_EQ((*a)["truncated"], false);
    {
        auto lock = w.state.lock();
        lock->config.workspace.reset();
    }
    // A closed workspace is an error, not an empty result.
    EXPECT_EQ(find_workspace_files(w.state, "main", {"plan"}, std::nullopt).error(), "noWorkspace");
}

}
}
