/*
 * Tests how path text is turned into locations inside the workspace, and the small helpers for
 * names and times. resolve follows links and answers with a canonical path, own_entry names the
 * entry itself and keeps the root as given, and place decides first whether a key means a
 * workspace path or a registered outside file. The confinement tests run over a tree that holds
 * links leading inside and outside, a reserved "conversations" folder at the top and a folder of
 * the same name deeper down. Tables list the expected path or error code for each input.
 */
#include "desktop/workspace/paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace app_lib::desktop::workspace {
namespace {
namespace fs = std::filesystem;
using varzo_test::TempDir;
using varzo_test::write_file;

struct Workspace {
    TempDir dir;
    fs::path root = dir / "Sources" / "ws";
    // The temporary directory may itself be reached through a link, so results of resolve are
    // compared with this canonical form. Only the part that already exists is passed to canonical,
    // which fails on missing paths; "Sources/ws" is not created until the constructor body runs.
    fs::path real = fs::canonical(dir.path()) / "Sources" / "ws";
    // The folder and the workspace name given here must agree with root above, since place answers
    // with w.root for this state. The members are initialised in declaration order, so dir has to
    // stay first.
    vault::VaultState state {dir / "desktop.json",
        vault::VaultConfig {(dir / "Wiki").native(), (dir / "Sources").native(), "ws", {}, std::nullopt}};
    Workspace()
    {
        fs::create_directories(root / "a");
        write_file(root / "a" / "x.md", "x");
        fs::create_directories(dir / "outside");
        write_file(dir / "outside" / "x.md", "o");
        // A link whose target lies outside the root, so "docs/x.md" looks like a workspace path
        // but leads out of it.
        fs::create_directory_symlink(dir / "outside", root / "docs");
        fs::create_directories(root / "conversations");
        write_file(root / "conversations" / "chat.md", "c");
        fs::create_directories(root / "notes" / "conversations");
        write_file(root / "notes" / "conversations" / "x.md", "n");
        fs::create_symlink("a/x.md", root / "inner-link.md");
        write_file(root / "x.sh", "#!");
    }
};

// Folds both outcomes into one string so that a table column can hold either. The relative path is
// worked out from the text alone, so base must have the same form as the result: canonical for
// resolve, as given for own_entry.
std::string show(const std::expected<fs::path, PathError>& r, const fs::path& base)
{
    if (!r) {
        return std::string(code(r.error()));
    }
    return "= " + r->lexically_relative(base).native();
}

TEST(Confinement, ResolveAndOwnEntry)
{
    Workspace w;
    struct Case {
        std::string path;
        std::string resolved; // "= rel" from the canonical root, or the code
        std::string owned; // "= rel" from the root as given, or the code
    };
    const Case cases[] = {
        {"", "= .", "outside"},
        {".", "= .", "outside"},
        {"./", "= .", "outside"},
        {"/x", "outside", "outside"},
        {"/a/x.md", "outside", "outside"},
        {"a/../a/x.md", "outside", "outside"},
        {"..", "outside", "outside"},
        {"./a/x.md", "= a/x.md", "= ./a/x.md"},
        {"a/x.md", "= a/x.md", "= a/x.md"},
        {"a//x.md", "= a/x.md", "= a/x.md"},
        {"a/x.md/", "notFound", "notFound"}, // a file named as a folder
        {"a/", "= a", "= a"},
        {"a/missing.md", "notFound", "notFound"},
        {"docs/x.md", "outside", "outside"}, // a link leaving the workspace
        {"docs", "outside", "outside"},
        {"inner-link.md", "= a/x.md", "= inner-link.md"}, // the link itself is the entry
        {"conversations/chat.md", "= conversations/chat.md", "conversations"},
        {"Conversations/chat.md", "notFound", "notFound"},
        {"conversations", "= conversations", "conversations"},
        {"./conversations/chat.md", "= conversations/chat.md", "conversations"},
        {"notes/conversations/x.md", "= notes/conversations/x.md", "= notes/conversations/x.md"},
        {"EXT:/abs", "notFound", "notFound"}, // upper case: an ordinary workspace path
        {std::string("x.sh\0.md", 8), "outside", "outside"}, // fix: NUL refused centrally
        {std::string("a\0", 2), "outside", "outside"},
    };
    // Runs each input through both functions because they differ on purpose: the root resolves but
    // is not an entry of its own, a link inside the workspace resolves to its target but is owned
    // as the link, and the top-level "conversations" folder can be resolved but not owned.
    for (const auto& c : cases) {
        EXPECT_EQ(show(resolve(w.root, c.path), w.real), c.resolved) << testing::PrintToString(c.path);
        EXPECT_EQ(show(own_entry(w.root, c.path), w.root), c.owned) << testing::PrintToString(c.path);
    }
    // A missing root is reported as "noWorkspace", which keeps it apart from a missing entry
    // inside an existing root.
    EXPECT_EQ(show(resolve(w.dir / "no-root", "a"), w.real), "noWorkspace");
}

TEST(Confinement, ComponentPrefixNotTextPrefix)
{
    TempDir dir;
    fs::create_directories(dir / "w" / "a");
    fs::create_directories(dir / "w" / "ab");
    // The link target ".../w/ab" begins with the text ".../w/a". A plain string comparison would
    // accept it as inside the root; comparing whole path components refuses it.
    fs::create_directory_symlink(dir / "w" / "ab", dir / "w" / "a" / "sib");
    EXPECT_EQ(show(resolve(dir / "w" / "a", "sib"), dir.path()), "outside");
}

TEST(Confinement, ReservedFolder)
{
    struct Case {
        const char* path;
        bool reserved;
    };
    // Only the first real component counts, after "./" or a leading slash. The name ending in "ſ"
    // guards the case rule: full Unicode case folding turns that letter into "s", and the name
    // must still not match.
    const Case cases[] = {
        {"Conversations/chat.md", true},
        {"CONVERSATIONS", true},
        {"./conversations/x", true},
        {"/conversations/x", true},
        {"notes/conversations/x.md", false},
        {"conversations2/x.md", false},
        {"conversationſ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_conversations(c.path), c.reserved) << c.path;
    }
}

TEST(Confinement, Place)
{
    Workspace w;
    // Plays the registry of opened outside files. It knows exactly one path and answers with the
    // folder that holds it and the name within; any other path gives no value, which place reports
    // as NotOpened.
    const LocateOutside locate = [&](const fs::path& p) -> std::optional<std::pair<fs::path, std::string>> {
        if (p == w.dir / "outside" / "x.md") {
            return std::pair {w.dir / "outside", std::string("x.md")};
        }
        return std::nullopt;
    };
    auto p = place(w.state, locate, "ext:" + (w.dir / "outside" / "x.md").native());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, w.dir / "outside");
    EXPECT_EQ(p->second, "x.md");
    EXPECT_EQ(place(w.state, locate, "ext:/not/registered").error(), PathError::NotOpened);
    auto upper = place(w.state, locate, "EXT:" + (w.dir / "outside" / "x.md").native());
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->first, w.root);
    EXPECT_EQ(show(resolve(upper->first, upper->second), w.real), "notFound"); // fails as a workspace path
    // Without the colon, "ext" is an ordinary workspace path and comes back unchanged.
    EXPECT_EQ(place(w.state, locate, "ext").value().second, "ext");
    EXPECT_EQ(workspace_file(w.state, "a/x.md").value(), w.real / "a" / "x.md");
    EXPECT_EQ(workspace_file(w.state, "/a").error(), "outside");
    // The lock lives until the end of this statement, so it is released before the calls below use
    // the state.
    w.state.lock()->config.workspace.reset();
    EXPECT_EQ(place(w.state, locate, "a").error(), PathError::NoWorkspace);
    EXPECT_EQ(workspace_file(w.state, "a").error(), "noWorkspace");
}

TEST(Names, FreeName)
{
    TempDir dir;
    // "a.md" and "a (1).md" both exist, so the search has to go on to 2. The number goes before
    // the last dot, as in "archive.tar (1).gz"; a name whose only dot is the leading one, such as
    // ".env", has no extension and gets it at the end.
    for (const char* name : {"a.md", "a (1).md", "archive.tar.gz", ".env", "notes.", "report.pdf"}) {
        write_file(dir / name, "");
    }
    fs::create_symlink(dir / "nowhere", dir / "dangling.md");
    struct Case {
        const char* name;
        const char* free;
    };
    const Case cases[] = {
        {"a.md", "a (2).md"}, {"archive.tar.gz", "archive.tar (1).gz"}, {".env", ".env (1)"}, {"notes.", "notes (1)."},
        {"report.pdf", "report (1).pdf"}, {"fresh.md", "fresh.md"},
        {"dangling.md", "dangling.md"}, // a dangling link counts as free
    };
    for (const auto& c : cases) {
        EXPECT_EQ(free_name(dir.path(), c.name), c.free) << c.name;
    }
}

TEST(Names, RelOfAndExtensions)
{
    EXPECT_EQ(rel_of("", "x"), "x");
    EXPECT_EQ(rel_of("a/b//", "x"), "a/b/x");
    // A folder made only of slashes trims to nothing and then counts as the root, so no leading
    // slash appears in the result.
    EXPECT_EQ(rel_of("///", "x"), "x");
    EXPECT_TRUE(has_ext("notes/Plan.MD", {"md", "txt"}));
    EXPECT_TRUE(has_ext("x.tar.GZ", {"gz"}));
    // A leading dot does not start an extension, whereas a trailing dot gives an empty one that
    // matches "". Bytes that are not valid UTF-8 match nothing, not even themselves, and case is
    // ignored beyond ASCII, as "ÄB" shows.
    EXPECT_FALSE(has_ext(".env", {"env"}));
    EXPECT_TRUE(has_ext("notes.", {""}));
    EXPECT_FALSE(has_ext("dir.md/..", {"md"}));
    EXPECT_FALSE(has_ext("x.\xFF", {"\xFF"}));
    EXPECT_TRUE(has_ext("x.ÄB", {"äb"}));
}

TEST(Names, ModifiedMs)
{
    TempDir dir;
    write_file(dir / "f", "");
    // UTIME_OMIT leaves the access time alone. The 987,654,321 nanoseconds are cut to 987
    // milliseconds; rounding would give 988.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    EXPECT_EQ(modified_ms(dir / "f"), 1700000000987ULL);
    fs::create_symlink(dir / "f", dir / "l");
    const timespec link_times[2] = {{0, UTIME_OMIT}, {1600000000, 5000000}};
    // Changes the time of the link itself and not of its target. The 5,000,000 nanoseconds make 5
    // milliseconds, and the result shows that modified_ms reads the link without following it.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "l").c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(modified_ms(dir / "l"), 1600000000005ULL);
    EXPECT_EQ(modified_ms(dir / "missing"), 0u);
    // Ten seconds before 1970 cannot be held in the unsigned result. It is reported as 0, the same
    // as a missing file, instead of wrapping to a huge number.
    const timespec before_epoch[2] = {{0, UTIME_OMIT}, {-10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), before_epoch, 0), 0);
    EXPECT_EQ(modified_ms(dir / "f"), 0u);
}

}
}
