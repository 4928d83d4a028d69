/*
 * Checks workspace search from the bottom up: term preparation and case folding, the scoring of
 * one file, then the walk over a whole tree. prepare_terms trims, folds and limits the terms;
 * search_file matches them against a file's name and text and gives a hit or nothing;
 * search_workspace ranks the hits and reports how many files it searched and whether the deadline
 * cut it short. Expected scores add 10 for a match in the name, 6 for one in a heading and 1 for
 * each occurrence in the text, up to 5.
 */
#include "desktop/workspace/search.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/workspace/file_commands.hpp"
#include "fixture.hpp"
#include "support/as_nobody.hpp"

namespace app_lib::desktop::workspace {
namespace {
namespace fs = std::filesystem;
using testing_fixture::set_mtime;
using testing_fixture::Ws;
using V = std::vector<std::string>;

Deadline later()
{
    return std::chrono::steady_clock::now() + kSearchTime;
}

// Runs search_file on a single file with the terms trimmed and folded first. The result is empty
// when no term matches.
std::optional<FileHit> one(const Ws& w, const std::string& rel, V terms)
{
    return search_file(fs::canonical(w.root), prepare_terms(terms), rel, w.root / rel);
}

// Threads of this process, from /proc/self/status.
int threads()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) {
            // Skips the 8 characters of "Threads:"; stoi passes over the blanks before the number.
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

TEST(SearchTerms, Preparation)
{
    EXPECT_TRUE(prepare_terms({" ", "\t", ""}).empty());
    EXPECT_EQ(prepare_terms({"Plan", "plan ", "  PLAN\n"}), (V {"plan"}));
    V thirteen;
    for (int k = 0; k < 13; ++k) {
        thirteen.push_back("t" + std::to_string(k));
    }
    EXPECT_EQ(prepare_terms(thirteen).size(), 12U);
    // A dropped repeat still counts toward the twelve.
    V repeats(11, "same");
    repeats.push_back("x");
    repeats.push_back("y");
    // Eleven copies of "same" and one "x" fill the twelve places, so "y" is cut although just two
    // terms remain.
    EXPECT_EQ(prepare_terms(repeats), (V {"same", "x"}));
    const std::string hundred(100, 'a');
    EXPECT_EQ(prepare_terms({hundred})[0].size(), 64U);
    // 64 characters, not bytes.
    EXPECT_EQ(prepare_terms({std::string(63, 'A') + "\xC3\x84\xC3\x84"})[0], std::string(63, 'a') + "\xC3\xA4");
}

// One character must give one character, even if its byte length changes. Character positions
// found in folded text then also hold in the original, whose letter case the snippet keeps.
TEST(SearchTerms, FoldingIsOneForOne)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"ABC xyz", "abc xyz"},
        {"\xC3\x84rger", "\xC3\xA4rger"}, // Ä
        {"\xC4\xB0stanbul", "istanbul"}, // İ: the first character of "i̇"
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"}, // Σ without final-sigma context
        {"\xE2\x84\xAA", "k"}, // KELVIN SIGN: three bytes become one
        {std::string("a\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold_chars(c.in), c.out) << c.in;
    }
    // Malformed UTF-8 gives no result at all, not a partly folded string.
    EXPECT_EQ(fold_chars("bad\xFF"), std::nullopt);
    EXPECT_EQ(fold_chars("\xED\xA0\x80"), std::nullopt); // a surrogate
    EXPECT_EQ(fold_chars("\xC0\xAF"), std::nullopt); // overlong
}

TEST(SearchFile, ScoringTitleAndSnippet)
{
    Ws w;
    w.put("Plan.md", "# Plan\nplan and plan again\n");
    auto h = one(w, "Plan.md", {"plan"});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->score, 19U); // name 10, heading 6, body 3 (the heading counts too)
    EXPECT_EQ(h->title, "Plan");
    EXPECT_EQ(h->matched, (V {"plan"}));
    EXPECT_EQ(h->snippet, "# Plan plan and plan again");

    w.put("nine.md", "x x x x x x x x x");
    // Nine occurrences score 5, the cap for the text.
    EXPECT_EQ(one(w, "nine.md", {"x"})->score, 5U);
    w.put("four.md", "aaaa");
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, and the one at 1 is not counted.
    EXPECT_EQ(one(w, "four.md", {"aa"})->score, 2U);
    w.put("notes.pdf", "plan plan");
    EXPECT_EQ(one(w, "notes.pdf", {"notes", "plan"})->score, 10U); // name only
    EXPECT_EQ(one(w, "notes.pdf", {"plan"}), std::nullopt);
    // At 2 MiB the text is no longer used, so only the name can match and the title stays empty.
    w.put("log.txt", std::string(2 * 1024 * 1024, 'z'));
    EXPECT_EQ(one(w, "log.txt", {"log"})->score, 10U);
    EXPECT_EQ(one(w, "log.txt", {"log"})->title, "");
    EXPECT_EQ(one(w, "log.txt", {"zz"}), std::nullopt);
    w.put("latin.txt", "plan caf\xE9");
    EXPECT_EQ(one(w, "latin.txt", {"plan"}), std::nullopt); // not UTF-8: no text

    // Two terms: matched in term order; the snippet anchors on the longest matched term.
    w.put("two.md", "alpha beta\nsomething longer here");
    // One matching term is enough for a hit; "absent" is simply missing from the matched list.
    auto two = one(w, "two.md", {"beta", "longer", "absent"});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->matched, (V {"beta", "longer"}));
    EXPECT_EQ(two->score, 2U);
    EXPECT_EQ(two->snippet, "alpha beta something longer here");
}

// A text file that cannot be read still gives its name hit. Root reads every file, so under
// root the search runs in a child as the unprivileged user.
void expect_name_hit_of_unreadable(const fs::path& root)
{
    auto h = search_file(fs::canonical(root), prepare_terms({"budget"}), "budget.md", root / "budget.md");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->score, 10U);
    EXPECT_EQ(h->matched, (V {"budget"}));
    // The size is that of "plans" and needs no read access to the file, while the empty snippet
    // shows that no text was used.
    EXPECT_EQ(h->size, 5U);
    EXPECT_EQ(h->snippet, "");
    EXPECT_EQ(
        search_file(fs::canonical(root), prepare_terms({"secret"}), "budget.md", root / "budget.md"), std::nullopt);
}

TEST(SearchFile, AnUnreadableTextFileKeepsItsNameHit)
{
    Ws w;
    const auto file = w.put("budget.md", "plans");
    ::chmod(file.c_str(), 0);
    if (::geteuid() != 0) {
        expect_name_hit_of_unreadable(w.root);
        return;
    }
    // Mode 0 does not stop root, so the check moves to a child that runs the disabled test below
    // by name and finds the folder through VARZO_SEARCH_ROOT.
    varzo_test::expect_child_passes_as_nobody(
        w.root, w.dir.path(), "SearchFile.DISABLED_UnreadableChild", {{"VARZO_SEARCH_ROOT", w.root.native()}});
}

// Disabled so that a normal run skips it: it depends on the user and the variable that the test
// above arranges.
TEST(SearchFile, DISABLED_UnreadableChild)
{
    ASSERT_EQ(::geteuid(), varzo_test::kNobody);
    expect_name_hit_of_unreadable(std::getenv("VARZO_SEARCH_ROOT"));
}

TEST(SearchFile, TitlesAndFrontMatter)
{
    Ws w;
    struct Case {
        std::string text, title;
    };
    // Front matter counts only when a closing "---" follows; without one, the opening "---" is
    // itself the title. Leading "#" marks go and trailing ones stay. The last case is cut to 80
    // characters, "plan " plus 75 of the 100 w.
    const Case cases[] = {
        {"---\ntitle: x\nkey: plan\n---\n\n## Real title ##\nplan", "Real title ##"},
        {"---\r\ntitle: x\r\n---\r\n---\r\nAfter\r\n", "After"},
        {"---\nno closing line\nplan", "---"},
        {"\n  \n\t  ### \t Spaced \t\n", "### \t Spaced"}, // "#" is stripped before the blanks
        {"\n## \t Spaced \t\n", "Spaced"},
        {"plan " + std::string(100, 'w'), "plan " + std::string(75, 'w')},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string name = "t" + std::to_string(k++) + ".md";
        w.put(name, c.text);
        // Each case text holds at least one of these terms; otherwise there would be no hit and no
        // title to compare.
        auto h = one(w, name, {"plan", "spaced", "after"});
        ASSERT_TRUE(h) << name;
        EXPECT_EQ(h->title, c.title) << name;
    }
    // A term inside the front matter still scores and gives the snippet.
    w.put("fm.md", "---\nkey: secret\n---\nbody");
    auto h = one(w, "fm.md", {"secret"});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->score, 1U);
    EXPECT_EQ(h->title, "body");
}

TEST(SearchFile, SnippetEdges)
{
    Ws w;
    const std::string before(30, 'a');
    // The needle starts at character 31, less than 70 from the beginning, so nothing is cut in
    // front of it.
    const std::string text = before + " needle" + std::string(200, 'b');
    w.put("early.md", text);
    auto h = one(w, "early.md", {"needle"});
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->snippet.starts_with("\u2026"));
    EXPECT_TRUE(h->snippet.ends_with("\u2026"));
    EXPECT_EQ(h->snippet, before + " needle" + std::string(90, 'b') + "\u2026"); // 90 characters after the term

    // Positions count characters: multi-byte text before the hit, and white space runs.
    std::string lead;
    for (int k = 0; k < 100; ++k) {
        lead += "\xC3\xA9"; // é
    }
    w.put("late.md", lead + "\n\n\tNEEDLE  end");
    auto late = one(w, "late.md", {"needle"});
    ASSERT_TRUE(late);
    std::string expect = "\u2026";
    // The needle is at character 103, so the 70 characters before it start at 33: 67 é and three
    // white space characters, which shrink to one space only after the cut. Shrinking first would
    // let in 69 é.
    for (int k = 0; k < 70 - 3; ++k) {
        expect += "\xC3\xA9";
    }
    expect += " NEEDLE end";
    EXPECT_EQ(late->snippet, expect);
}

TEST(SearchWorkspace, ReservedHiddenLimitsAndRanking)
{
    Ws w;
    w.put("conversations/plan.md", "plan");
    w.put("notes/conversations/plan.md", "plan");
    w.put(".hidden/plan.md", "plan");
    w.put(".plan.md", "plan");
    // Rising times make f39.txt the newest of forty files with equal scores. top.md gets the
    // oldest time, so only its score can lift it above them.
    for (int k = 0; k < 40; ++k) {
        set_mtime(w.put("many/f" + std::to_string(k) + ".txt", "plan"), 1000 + k);
    }
    set_mtime(w.put("top.md", "# plan"), 10);
    auto r = search_workspace(w.root, {"plan"}, std::nullopt, later());
    EXPECT_FALSE(r.partial);
    // The 40 files in many, top.md and the nested conversations file make 42. A conversations
    // folder is left out at the top level only; dot names are left out both as file and as folder.
    EXPECT_EQ(r.searched, 42U);
    ASSERT_EQ(r.hits.size(), 10U);
    EXPECT_EQ(r.hits[0].path, "notes/conversations/plan.md"); // 10 + 1, the newest of 11
    EXPECT_EQ(r.hits[1].path, "top.md"); // 6 + 1
    EXPECT_EQ(r.hits[2].path, "many/f39.txt"); // then newest first
    for (const auto& h : r.hits) {
        EXPECT_FALSE(h.path.starts_with("conversations/")) << h.path;
    }
    // A limit of 0 is raised to 1 and one of 100 is lowered to 30; with no limit given, ten hits
    // come back, as above.
    EXPECT_EQ(search_workspace(w.root, {"plan"}, 0, later()).hits.size(), 1U);
    EXPECT_EQ(search_workspace(w.root, {"plan"}, 100, later()).hits.size(), 30U);
    auto none = search_workspace(w.root, {"  "}, 5, later());
    EXPECT_TRUE(none.hits.empty());
    EXPECT_FALSE(none.partial);
    EXPECT_EQ(none.searched, 0U);

    // Equal scores and times: by path.
    Ws same;
    // b.txt is written first, so creation order cannot give the expected result by chance.
    set_mtime(same.put("b.txt", "q"), 5);
    set_mtime(same.put("a.txt", "q"), 5);
    auto tied = search_workspace(same.root, {"q"}, std::nullopt, later());
    ASSERT_EQ(tied.hits.size(), 2U);
    EXPECT_EQ(tied.hits[0].path, "a.txt");

    // The overload on the vault state answers in JSON. It is compared as text, so the order of the
    // keys is fixed too; the last 32 characters are the end of the object after the hits.
    auto answer = search_workspace(w.state, {"plan"}, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["hits"][0].dump(),
        R"({"path":"notes/conversations/plan.md","title":"plan","modified":)" + std::to_string(r.hits[0].modified) +
            R"(,"size":4,"score":11,"matched":["plan"],"snippet":"plan"})");
    EXPECT_EQ(answer->dump().substr(answer->dump().size() - 32), R"(],"partial":false,"searched":42})");
}

TEST(SearchWorkspace, LinksLeavingTheWorkspaceAreNotFollowed)
{
    Ws w;
    varzo_test::TempDir out;
    varzo_test::write_file(out / "secret.md", "plan");
    // plan-link.md would score by its name and secret.md by its text, so an empty result shows
    // that neither link was used.
    fs::create_symlink(out / "secret.md", w.root / "plan-link.md");
    fs::create_directory_symlink(out.path(), w.root / "plan-dir");
    auto r = search_workspace(w.root, {"plan"}, std::nullopt, later());
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(r.searched, 0U);
    // And a file that is swapped for such a link after the walk is refused when searched.
    w.put("swap.md", "plan");
    fs::remove(w.root / "swap.md");
    fs::create_symlink(out / "secret.md", w.root / "swap.md");
    // "swap.md" does not contain "plan" but the link's target does, so a hit here could only come
    // from outside the workspace.
    EXPECT_EQ(search_file(fs::canonical(w.root), {"plan"}, "swap.md", w.root / "swap.md"), std::nullopt);
}

TEST(SearchWorkspace, DeadlineGivesAPartialAnswerAndEndsEveryThread)
{
    Ws w;
    // A folder-heavy tree: the deadline must stop the walk between folder reads too.
    for (int k = 0; k < 3000; ++k) {
        const fs::path d = w.folder("d" + std::to_string(k));
        // Every tenth folder gets a file, 300 in all, so fewer than 300 searched under the short
        // deadline means the work stopped early.
        if (k % 10 == 0) {
            varzo_test::write_file(d / "plan.md", "plan");
        }
    }
    // The same count after the searches shows that their worker threads have ended by the time
    // search_workspace returns, also when time ran out.
    const int before = threads();
    auto past = search_workspace(w.root, {"plan"}, std::nullopt, std::chrono::steady_clock::now());
    EXPECT_TRUE(past.partial);
    EXPECT_EQ(past.searched, 0U);
    auto soon = search_workspace(w.root, {"plan"}, 30, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
    EXPECT_TRUE(soon.partial);
    EXPECT_LT(soon.searched, 300U);
    EXPECT_EQ(threads(), before);
    auto full = search_workspace(w.root, {"plan"}, 30, later());
    EXPECT_FALSE(full.partial);
    EXPECT_EQ(full.searched, 300U);
    EXPECT_EQ(threads(), before);
}

TEST(SearchWorkspace, NoWorkspace)
{
    Ws w;
    {
        // The inner block releases the lock before the search is given the same state.
        auto lock = w.state.lock();
        lock->config.workspace.reset();
    }
    EXPECT_EQ(search_workspace(w.state, {"x"}, std::nullopt).error(), "noWorkspace");
}

TEST(SearchWorkers, Clamped)
{
    const unsigned n = search_workers();
    EXPECT_GE(n, 2U);
    EXPECT_LE(n, 8U);
}

}
}
