/*
 * Runs the page calls against real files in a temporary wiki and compares their exact answers. A
 * key of tree and id names the file root/tree/id.md, and the VaultState handed to each call tells
 * it where the root is. The batch calls answer with a JSON array in the order of their keys, so
 * one bad key fills its own slot and leaves its neighbours alone. A successful write answers null,
 * a refused one an error text. The cases then cover links, id limits and the removal of restore
 * temporaries.
 */
#include "desktop/vault/pages.hpp"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace app_lib::desktop::vault {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using varzo_test::read_file;
using varzo_test::TempDir;
using varzo_test::write_file;

// Member order matters: root and state are built from dir, so dir has to come first. It is also
// destroyed last, after the state that points into it. Only the folder "vol" is created; a test
// that needs another tree makes it.
struct Wiki {
    TempDir dir;
    fs::path root = dir / "Wiki";
    VaultState state {
        dir / "desktop.json", VaultConfig {root.native(), (dir / "Sources").native(), std::nullopt, {}, std::nullopt}};
    Wiki() { fs::create_directories(root / "vol"); }
};

TEST(WikiPages, ReadAnswers)
{
    Wiki w;
    // 21 bytes on disk: 3 for the byte order mark, 7 for the first line, 6 up to the lone CR, 5
    // for the rest. Reading drops the mark and turns CRLF into LF but keeps the lone CR.
    write_file(w.root / "vol" / "bom.md", "\xEF\xBB\xBFline1\r\nline2\rend\r\n");
    write_file(w.root / "vol" / "bad.md",
        "a\xFF"
        "b");
    // A folder with a page's name exists but has no text, so it reads as null, while a missing
    // page reads as "".
    fs::create_directories(w.root / "vol" / "dir.md");
    write_file(w.root / "vol" / "empty.md", "");
    // The refused keys ("a/b", "..") and the unknown tree read as "" just like a missing page; a
    // read reports no error for them.
    const PagesArgs args {{{"vol", "bom"}, {"vol", "bad"}, {"vol", "missing"}, {"vol", "a/b"}, {"vol", "dir"},
        {"vol", "empty"}, {"..", "x"}, {"nope", "x"}}};
    EXPECT_EQ(read_wiki_pages(args, w.state)->dump(),
        json::array({"line1\nline2\rend\n",
                        "a\xEF\xBF\xBD"
                        "b",
                        "", "", nullptr, "", "", ""})
            .dump());
    // The same keys through stat: a folder's token, the empty file's token, missing ones "".
    const auto st = *stat_wiki_pages(args, w.state);
    // The number after the colon is the size on disk, 21, not the length of the cleaned text that
    // the read returned.
    EXPECT_TRUE(st[0].get<std::string>().ends_with(":21"));
    EXPECT_EQ(st[2], "");
    EXPECT_EQ(st[3], "");
    EXPECT_TRUE(st[4].is_string() && !st[4].get<std::string>().empty());
    EXPECT_TRUE(st[5].get<std::string>().ends_with(":0"));
}

TEST(WikiPages, TokenChangesOnRewriteOfSameSize)
{
    Wiki w;
    ASSERT_EQ(*write_wiki_page({"vol", "p", "aaaa"}, w.state), nullptr);
    const PagesArgs key {{{"vol", "p"}}};
    const auto first = (*stat_wiki_pages(key, w.state))[0].get<std::string>();
    // Both texts are 4 bytes long, so the size part of the token cannot tell them apart. The pause
    // lets the file's time move on between the two writes; without it they could fall on the same
    // clock tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(*write_wiki_page({"vol", "p", "bbbb"}, w.state), nullptr);
    const auto second = (*stat_wiki_pages(key, w.state))[0].get<std::string>();
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.ends_with(":4"));
    EXPECT_EQ((*read_wiki_pages(key, w.state))[0], "bbbb");
}

TEST(WikiPages, WriteAnswers)
{
    Wiki w;
    EXPECT_EQ(write_wiki_page({"vol", "..", "x"}, w.state).error(), "not a page file: vol/..");
    // The explicit lengths keep the zero byte inside the strings; a plain literal would end at "x"
    // and name a valid page. 24 is 17 for the prefix, 4 for "vol/" and 3 for the id.
    EXPECT_EQ(write_wiki_page({"vol", std::string("x\0y", 3), "x"}, w.state).error(),
        std::string("not a page file: vol/x\0y", 24));
    EXPECT_EQ(write_wiki_page({"absent", "p", "x"}, w.state).error(),
        (w.root / "absent" / "p.md").native() + ": No such file or directory (os error 2)");
    // The failed write must not have created the tree's folder on the way.
    EXPECT_FALSE(fs::exists(w.root / "absent"));
    // An empty text writes an empty file, read back like a missing one but stat'ed apart.
    ASSERT_EQ(*write_wiki_page({"vol", "e", ""}, w.state), nullptr);
    EXPECT_TRUE(fs::exists(w.root / "vol" / "e.md"));
    EXPECT_EQ(read_wiki_pages({{{"vol", "e"}}}, w.state)->dump(), R"([""])");
    // Read alone cannot tell an empty page from a missing one, as both give "". The token can: it
    // is "" only for the missing page.
    EXPECT_NE((*stat_wiki_pages({{{"vol", "e"}}}, w.state))[0], "");
    // A read-only page is refused; the old content stays.
    write_file(w.root / "vol" / "ro.md", "keep");
    ::chmod((w.root / "vol" / "ro.md").c_str(), 0444);
    // The lower-case text without an os error number is the writer's own refusal, distinct from
    // the system's "Permission denied (os error 13)". It must hold for root too, whom mode 0444
    // does not stop.
    EXPECT_EQ(write_wiki_page({"vol", "ro", "x"}, w.state).error(),
        (w.root / "vol" / "ro.md").native() + ": permission denied");
    EXPECT_EQ(read_file(w.root / "vol" / "ro.md"), "keep");
}

// Many pages in one call: each entry answers as a single write would, and only the written
// targets change; no temporary is left behind.
TEST(WikiPages, WriteManyAnswersPerPage)
{
    Wiki w;
    write_file(w.root / "vol" / "old.md", "before");
    write_file(w.root / "vol" / "ro.md", "keep");
    ::chmod((w.root / "vol" / "ro.md").c_str(), 0444);
    // Successes and failures alternate on purpose: a failed entry must neither stop the later ones
    // nor shift their answers.
    const WritePagesArgs args {{{"vol", "old", "after"}, {"vol", "..", "x"}, {"vol", "ro", "x"}, {"vol", "new", "fresh"},
        {"absent", "p", "x"}, {"vol", "empty", ""}}};
    EXPECT_EQ(write_wiki_pages(args, w.state)->dump(),
        json::array({nullptr, "not a page file: vol/..", (w.root / "vol" / "ro.md").native() + ": permission denied",
                        nullptr, (w.root / "absent" / "p.md").native() + ": No such file or directory (os error 2)",
                        nullptr})
            .dump());
    EXPECT_EQ(read_file(w.root / "vol" / "old.md"), "after");
    EXPECT_EQ(read_file(w.root / "vol" / "new.md"), "fresh");
    EXPECT_EQ(read_file(w.root / "vol" / "ro.md"), "keep");
    EXPECT_TRUE(fs::exists(w.root / "vol" / "empty.md"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(w.root / "vol"))
        names.push_back(e.path().filename().native());
    // Directory iteration has no fixed order, so the names are sorted before the comparison. The
    // exact list also shows that no extra file stayed in the folder.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"empty.md", "new.md", "old.md", "ro.md"}));

    WritePagesArgs many;
    many.pages.assign(1001, {"vol", "p", "x"});
    // One page over the limit fails the call as a whole, with an error in place of the array, and
    // before the first page is written: p.md does not exist afterwards.
    EXPECT_EQ(write_wiki_pages(many, w.state).error(), "too many pages: 1001 (at most 1000)");
    EXPECT_FALSE(fs::exists(w.root / "vol" / "p.md"));
}

// Links planted in the wiki folder (by sync, a restore, an agent) never carry a read, a
// write or a removal out of it; links that stay inside work as before.
TEST(WikiPages, LinksOutOfTheWikiRoot)
{
    Wiki w;
    const fs::path out = w.dir / "outside";
    fs::create_directories(out);
    write_file(out / "secret.md", "secret");
    write_file(out / "x.restore-tmp", "keep");
    fs::create_symlink(out / "secret.md", w.root / "vol" / "file.md");
    fs::create_symlink(out, w.root / "tree");
    // Relative links start from the folder that holds them: from Wiki/vol, two steps up is the
    // temporary folder, so this reaches the same secret.md as the absolute link.
    fs::create_symlink("../../outside/secret.md", w.root / "vol" / "rel.md");
    // The target does not exist yet. A write that followed this link would create a file outside
    // the wiki, so a check of existing targets alone is not enough.
    fs::create_symlink(out / "new.md", w.root / "vol" / "dangling.md");
    fs::create_symlink(out / "x.restore-tmp", w.root / "vol" / "l.restore-tmp");

    const PagesArgs keys {{{"vol", "file"}, {"tree", "secret"}, {"vol", "rel"}, {"vol", "dangling"}}};
    // A link that leads out answers like a missing page, in the read and in the stat, so neither
    // shows whether something lies behind it.
    EXPECT_EQ(read_wiki_pages(keys, w.state)->dump(), R"(["","","",""])");
    EXPECT_EQ(stat_wiki_pages(keys, w.state)->dump(), R"(["","","",""])");
    for (const auto& [tree, id] : std::vector<std::pair<std::string, std::string>> {
             {"vol", "file"}, {"tree", "secret"}, {"tree", "fresh"}, {"vol", "rel"}, {"vol", "dangling"}}) {
        EXPECT_EQ(write_wiki_page({tree, id, "overwritten"}, w.state).error(),
            (w.root / tree / (id + ".md")).native() + ": permission denied")
            << tree << "/" << id;
    }
    EXPECT_EQ(read_file(out / "secret.md"), "secret");
    EXPECT_FALSE(fs::exists(out / "fresh.md"));
    EXPECT_FALSE(fs::exists(out / "new.md"));
    // The refused write must not have replaced the link with a regular file either.
    EXPECT_TRUE(fs::is_symlink(w.root / "vol" / "file.md"));

    // The folder link is refused; a link named like a temp is removed itself, not its target.
    const RestoreTempsArgs temps {{{"tree", "x.restore-tmp"}, {"vol", "l.restore-tmp"}}};
    EXPECT_EQ(remove_restore_temps(temps, w.state)->dump(), "[false,true]");
    EXPECT_EQ(read_file(out / "x.restore-tmp"), "keep");
    EXPECT_FALSE(fs::is_symlink(w.root / "vol" / "l.restore-tmp"));
}

TEST(WikiPages, LinksInsideTheWikiRoot)
{
    // The wiki root itself is a link (into a synced folder, say); links within it are followed.
    TempDir dir;
    // With the root itself a link, a resolved page path starts with Synced/Wiki and not with Wiki.
    // The containment check has to compare against the resolved root, or each page here would
    // count as outside.
    const fs::path real = dir / "Synced" / "Wiki";
    fs::create_directories(real / "vol");
    fs::create_directories(real / "other");
    fs::create_symlink(real, dir / "Wiki");
    VaultState state {dir / "desktop.json",
        VaultConfig {(dir / "Wiki").native(), (dir / "Sources").native(), std::nullopt, {}, std::nullopt}};
    write_file(real / "other" / "target.md", "old");
    fs::create_symlink("../other/target.md", real / "vol" / "l.md");
    fs::create_symlink(real / "other", real / "alias");
    fs::create_symlink("../other/made.md", real / "vol" / "dangling.md");

    EXPECT_EQ(read_wiki_pages({{{"vol", "l"}, {"alias", "target"}}}, state)->dump(), R"(["old","old"])");
    // 3 is the size of "old" in the target file; the link's own size would be 18, the length of
    // its path.
    EXPECT_TRUE((*stat_wiki_pages({{{"vol", "l"}}}, state))[0].get<std::string>().ends_with(":3"));
    ASSERT_EQ(*write_wiki_page({"vol", "l", "new"}, state), nullptr);
    // The write goes through to the target and the link survives. Replacing the link by a file
    // would leave target.md with the old text.
    EXPECT_TRUE(fs::is_symlink(real / "vol" / "l.md"));
    EXPECT_EQ(read_file(real / "other" / "target.md"), "new");
    ASSERT_EQ(*write_wiki_page({"alias", "p", "via alias"}, state), nullptr);
    EXPECT_EQ(read_file(real / "other" / "p.md"), "via alias");
    // A dangling link whose target lies inside the root is followed, and the write creates made.md
    // there.
    ASSERT_EQ(*write_wiki_page({"vol", "dangling", "made"}, state), nullptr);
    EXPECT_EQ(read_file(real / "other" / "made.md"), "made");
    write_file(real / "alias" / "t.restore-tmp", "x");
    EXPECT_EQ(remove_restore_temps({{{"alias", "t.restore-tmp"}}}, state)->dump(), "[true]");
    EXPECT_FALSE(fs::exists(real / "other" / "t.restore-tmp"));
}

TEST(WikiPages, PlainIdLimits)
{
    EXPECT_TRUE(plain_id(std::string(255, 'a')));
    EXPECT_FALSE(plain_id(std::string(256, 'a')));
    std::string wide;
    // 85 characters of 3 bytes each make 255 bytes, just at the limit.
    for (int i = 0; i < 85; ++i) {
        wide += "\xE6\x97\xA5";
    }
    EXPECT_TRUE(plain_id(wide));
    for (const std::string& bad :
        std::vector<std::string> {"", ".", "..", "a/b", "a:b", "a\\b", std::string("a\0", 2)}) {
        EXPECT_FALSE(plain_id(bad)) << bad;
    }
    // Spaces and a leading dot are allowed; of the dot names, just "." and ".." themselves are
    // refused above.
    EXPECT_TRUE(plain_id(" .hidden "));
}

TEST(WikiPages, RemoveRestoreTemps)
{
    Wiki w;
    write_file(w.root / "vol" / "a.restore-tmp", "x");
    write_file(w.root / "vol" / "keep.md", "x");
    fs::create_directories(w.root / "vol" / "d.restore-tmp");
    fs::create_symlink(w.dir / "nowhere", w.root / "vol" / "l.restore-tmp");
    // The repeated key answers true both times: a temporary that is already gone counts as
    // removed. The page without the suffix, the folder and the ".." tree answer false and nothing
    // is deleted for them.
    const RestoreTempsArgs args {{{"vol", "a.restore-tmp"}, {"vol", "a.restore-tmp"}, {"vol", "keep.md"},
        {"vol", "d.restore-tmp"}, {"vol", "l.restore-tmp"}, {"..", "a.restore-tmp"}}};
    EXPECT_EQ(remove_restore_temps(args, w.state)->dump(), "[true,true,false,false,true,false]");
    EXPECT_TRUE(fs::exists(w.root / "vol" / "keep.md"));
    EXPECT_TRUE(fs::is_directory(w.root / "vol" / "d.restore-tmp"));
    // The link dangles, so fs::exists would be false even if it were still there; is_symlink looks
    // at the link itself.
    EXPECT_FALSE(fs::is_symlink(w.root / "vol" / "l.restore-tmp"));
}

}
}
