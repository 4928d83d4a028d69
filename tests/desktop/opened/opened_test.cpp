/*
 * Follows files from outside the workspace through an Opened object: hand_over() checks and queues
 * a path, take() empties the queue and registers an ext: key for each file, and the key then leads
 * back to the folder and name. Later tests use such keys to place a file, copy it into the
 * workspace or make its folder the workspace. The steps must come in that order, and an unknown
 * key is reported as not opened.
 */
#include <gtest/gtest.h>

#include "desktop/opened/opened.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/transfer_commands.hpp"
#include "desktop/workspace/transfer_fixture.hpp"
#include "lib/args.hpp"

namespace op = app_lib::desktop::opened;
namespace ws = app_lib::desktop::workspace;
namespace fs = std::filesystem;
using app_lib::framework::Json;
using varzo_test::read_file;
using varzo_test::write_file;

namespace {

TEST(Opened, PathArgument)
{
    using V = std::vector<std::string>;
    // The first element is the program name. Arguments with two dashes are options, but a lone "-"
    // or "-v" counts as a path.
    EXPECT_EQ(app_lib::path_argument(V {"varzo", "--mcp"}), std::nullopt);
    EXPECT_EQ(app_lib::path_argument(V {"varzo", "--x"}), std::nullopt);
    EXPECT_EQ(app_lib::path_argument(V {"varzo", "-"}), "-");
    EXPECT_EQ(app_lib::path_argument(V {"varzo", "-v"}), "-v");
    EXPECT_EQ(app_lib::path_argument(V {"varzo"}), std::nullopt);
}

TEST(Opened, HandOverQueuesRegularFilesOnly)
{
    varzo_test::TempDir dir;
    write_file(dir / "a.md", "a");
    fs::create_symlink(dir / "a.md", dir / "link.md");
    fs::create_symlink(dir / "gone.md", dir / "broken.md");
    op::Opened opened;
    EXPECT_FALSE(opened.hand_over(dir.path()));
    EXPECT_FALSE(opened.hand_over(dir / "missing.md"));
    EXPECT_FALSE(opened.hand_over(dir / "broken.md"));
    EXPECT_TRUE(opened.hand_over(dir / "link.md"));
    auto taken = opened.take({});
    ASSERT_EQ(taken.size(), 1u);
    // The link was accepted, but the key names its target, so one file has one key however it was
    // reached. Without workspaces to search, the entry holds nothing but the key.
    EXPECT_EQ(taken[0].dump(), Json({{"key", "ext:" + fs::canonical(dir / "a.md").string()}}).dump());
}

TEST(Opened, TakeFindsTheFirstKnownWorkspaceAndRegistersTheKey)
{
    varzo_test::Workspace w;
    fs::create_directories(w.root / "sub");
    write_file(w.root / "sub" / "n.md", "n");
    write_file(w.root / "top.md", "t");
    write_file(w.outside / "o.md", "o");
    {
        // The block releases the lock before take_opened_files() is given the same vault.
        auto lock = w.vault.lock();
        lock->config.recent = {(w.root / "sub").string(), w.outside.string()};
    }
    op::Opened opened;
    ASSERT_TRUE(opened.hand_over(w.root / "sub" / "n.md"));
    ASSERT_TRUE(opened.hand_over(w.root / "top.md"));
    ASSERT_TRUE(opened.hand_over(w.outside / "o.md"));
    auto taken = op::take_opened_files(w.vault, opened);
    ASSERT_EQ(taken.size(), 3u);
    const auto key = "ext:" + fs::canonical(w.root / "sub" / "n.md").string();
    // The recent folder "sub" is the closer match, but the open workspace is tried first, which
    // gives "sub/n.md" and not "n.md".
    EXPECT_EQ(taken[0].dump(), Json({{"key", key}, {"workspace", w.root.string()}, {"rel", "sub/n.md"}}).dump());
    EXPECT_EQ(taken[1]["rel"], "top.md");
    // This file is outside the open workspace, so a recent folder is used.
    EXPECT_EQ(taken[2]["workspace"], w.outside.string());
    // The queue is empty now, yet the keys stay registered, as the lookup after this shows.
    EXPECT_TRUE(op::take_opened_files(w.vault, opened).empty());

    const auto located = opened.locate(key);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->second, "n.md");
    // The prefix is matched with its case.
    EXPECT_EQ(opened.locate("EXT:" + key.substr(4)), std::nullopt);
    EXPECT_EQ(opened.locate("ext:/nowhere.md"), std::nullopt);
}

TEST(Opened, KeysReachFilesThroughThePlacement)
{
    varzo_test::Workspace w;
    write_file(w.outside / "o.md", "outside");
    write_file(w.outside / "other.md", "no");
    op::Opened opened;
    const auto key = "ext:" + fs::canonical(w.outside / "o.md").string();
    // The file exists, but existence alone does not make a key valid.
    EXPECT_EQ(ws::place(w.vault, opened.locator(), key).error(), ws::PathError::NotOpened);
    ASSERT_TRUE(opened.hand_over(w.outside / "o.md"));
    (void)opened.take({});
    auto placed = ws::place(w.vault, opened.locator(), key);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->second, "o.md");
    // The pair from place() is a folder and a name that resolve() accepts as they are.
    EXPECT_TRUE(ws::resolve(placed->first, placed->second));
}

TEST(Opened, PlainAndInside)
{
    EXPECT_EQ(op::plain("/a/b\\c.md"), "/a/b/c.md");
    // The long form of a Windows network path goes back to two leading slashes, while a drive path
    // simply loses its prefix.
    EXPECT_EQ(op::plain("\\\\?\\UNC\\srv\\x"), "//srv/x");
    EXPECT_EQ(op::plain("\\\\?\\C:\\x"), "C:/x");
    varzo_test::TempDir dir;
    fs::create_directories(dir / "w");
    // The file paths are canonical while the folder is passed as given, so the match must also
    // hold if the temporary folder is reached through a link.
    const auto root = fs::canonical(dir / "w");
    EXPECT_EQ(op::inside(dir / "w", root / "a" / "b.md"), "a/b.md");
    EXPECT_EQ(op::inside(dir / "w", root), std::nullopt);
    // For a folder /w this is /wx/a.md: a shared beginning of the name does not make it inside.
    EXPECT_EQ(op::inside(dir / "w", fs::path(root.string() + "x") / "a.md"), std::nullopt);
    EXPECT_EQ(op::inside(dir / "missing", root / "a.md"), std::nullopt);
}

TEST(Opened, AddToWorkspaceTakesAFreeNameAndAnyFileType)
{
    varzo_test::Workspace w;
    write_file(w.root / "Makefile", "old");
    write_file(w.outside / "Makefile", "new");
    op::Opened opened;
    ASSERT_TRUE(opened.hand_over(w.outside / "Makefile"));
    // get() copies the string out before the temporary list is gone.
    const auto key = opened.take({})[0]["key"].get<std::string>();
    auto copied = ws::transfer::add_opened_to_workspace(w.vault, opened, key);
    ASSERT_TRUE(copied) << copied.error();
    // With no extension to keep, the number goes at the very end.
    EXPECT_EQ(*copied, "Makefile (1)");
    EXPECT_EQ(read_file(w.root / "Makefile (1)"), "new");
    EXPECT_EQ(ws::transfer::add_opened_to_workspace(w.vault, opened, "ext:/x").error(), "notOpened");
    w.close();
    // The key is still known, so the closed workspace is the reason given.
    EXPECT_EQ(ws::transfer::add_opened_to_workspace(w.vault, opened, key).error(), "noWorkspace");
}

TEST(Opened, OpenFolderSwitchesTheWorkspace)
{
    varzo_test::Workspace w;
    write_file(w.outside / "o.md", "o");
    op::Opened opened;
    ASSERT_TRUE(opened.hand_over(w.outside / "o.md"));
    const auto key = opened.take({})[0]["key"].get<std::string>();
    EXPECT_EQ(op::open_opened_folder(w.vault, opened, "ext:/nope").error(), "notOpened");
    auto answer = op::open_opened_folder(w.vault, opened, key);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["rel"], "o.md");
    // The status in the answer already names the new workspace, by its canonical path.
    EXPECT_EQ((*answer)["status"]["workspacePath"], fs::canonical(w.outside).string());
}

}
