/*
 * Checks the three decisions an Authority makes: which web view may run which plugin command,
 * which URLs may be opened, and which file paths may be touched. Commands are matched by label and
 * origin against grant and denial tables. Paths are normalised and resolved through links before
 * they are judged, and the resolved path is handed back to the caller. The path tests build a
 * temporary folder tree for each test and then create the authority from its base folders, which
 * can be widened later at run time.
 */
#include "framework/authority.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/app_dirs.hpp"
#include "lib/access.hpp"

namespace app_lib::framework {
namespace {

namespace fs = std::filesystem;

// Sets just the label and the origin; the plugin and command are passed to check separately.
IpcRequest call(std::string label, std::string origin = access::origin())
{
    IpcRequest r;
    r.webview_label = std::move(label);
    r.origin = std::move(origin);
    return r;
}

TEST(Authority, GrantsFollowTheWebViewLabelAndOrigin)
{
    // The root need not exist, since label and origin checks do not depend on the folders.
    auto a = access::authority(acl::BaseDirs::under("/nonexistent-root", base::kAppIdentifier));
    struct Case {
        std::string label, origin, plugin, cmd;
        bool allowed;
    };
    // A label and the app origin must both match, and the command must be granted as well. "win-"
    // passes because the wildcard may match nothing, while "mainx" and "xwin-1" fail because a
    // pattern has to cover the whole label. "window" and "core:window" are separate plugin names,
    // so a grant for one does not carry over.
    const std::vector<Case> cases {
        {"main", "varzo://localhost", "fs", "read_file", true},
        {"win-3", "varzo://localhost", "window", "close", true},
        {"win-42", "varzo://localhost", "sql", "execute", true},
        {"win-", "varzo://localhost", "sql", "select", true},
        {"web-7", "varzo://localhost", "fs", "read_file", false}, // a web tab's label
        {"web-7", "https://example.com", "fs", "read_file", false}, // and its remote origin
        {"main", "https://example.com", "fs", "read_file", false},
        {"main", "", "fs", "read_file", false},
        {"mainx", "varzo://localhost", "fs", "read_file", false},
        {"xwin-1", "varzo://localhost", "fs", "read_file", false},
        {"main", "varzo://localhost", "dialog", "open", false},
        {"win-1", "varzo://localhost", "updater", "check", false},
        {"main", "varzo://localhost", "fs", "size", false},
        {"main", "varzo://localhost", "opener", "open_path", false},
        {"main", "varzo://localhost", "core:window", "close", false},
    };
    for (const auto& c : cases) {
        auto refusal = a->check(call(c.label, c.origin), c.plugin, c.cmd);
        // check returns a refusal or nothing, so an empty result means allowed.
        EXPECT_EQ(!refusal, c.allowed) << c.label << " " << c.plugin << "|" << c.cmd;
        if (refusal) {
            EXPECT_EQ(*refusal, "Command plugin:" + c.plugin + "|" + c.cmd + " not allowed by ACL");
        }
    }
}

// Builds the tables by hand to isolate the matching rules. The denial names the view "other", yet
// it blocks "main" too, because a command present in the denied table is refused before its labels
// matter.
TEST(Authority, DeniedTableWinsWhateverTheLabel)
{
    acl::ResolvedGrants g;
    acl::GrantEntry e {.context = {}, .windows = {}, .webviews = {"main"}, .scope_id = {}};
    g.granted["plugin:fs|exists"] = {e};
    g.denied["plugin:fs|exists"] = {
        acl::GrantEntry {.context = {}, .windows = {}, .webviews = {"other"}, .scope_id = {}}};
    g.granted["plugin:fs|stat"] = {
        acl::GrantEntry {.context = {}, .windows = {"win-*"}, .webviews = {}, .scope_id = {}}};
    Authority a(std::move(g), access::origin(), acl::BaseDirs::under("/x", base::kAppIdentifier));
    EXPECT_FALSE(a.resolve_access("plugin:fs|exists", "main", "main", access::origin()));
    // The window label comes before the web view label. This grant lists windows only, so "win-2"
    // passes although the view inside it is web-1, and the same view in "main" fails.
    EXPECT_TRUE(a.resolve_access("plugin:fs|stat", "win-2", "web-1", access::origin()));
    EXPECT_FALSE(a.resolve_access("plugin:fs|stat", "main", "web-1", access::origin()));
}

TEST(Authority, OpenerUrlScope)
{
    auto a = access::authority(acl::BaseDirs::under("/x", base::kAppIdentifier));
    for (auto url : {"mailto:someone@example.com", "tel:+491234", "http://example.com/a?b", "https://x.org"})
        EXPECT_FALSE(a->check_url(url)) << url;
    // The scheme is compared exactly from the first character, so capital letters or a leading
    // blank are enough for a refusal.
    for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x.org", "varzo://localhost/x",
             " https://x.org", "smb://host/share"}) {
        auto refusal = a->check_url(url);
        ASSERT_TRUE(refusal) << url;
        EXPECT_EQ(*refusal, std::string("Not allowed to open url ") + url);
    }
}

// Gives each test its own folder tree with an app data folder, a home holding a file that must
// stay out of reach, and an authority built on those folders.
class FsScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel runs apart, and the removal below clears what
        // an earlier run with the same id may have left.
        root = fs::temp_directory_path() /
            ("varzo-scope-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        dirs = acl::BaseDirs::under(root, base::kAppIdentifier);
        appdata = *dirs.directory(acl::BaseDirectory::AppData);
        home = *dirs.directory(acl::BaseDirectory::Home);
        fs::create_directories(appdata);
        fs::create_directories(home / "vault/wiki");
        std::ofstream(appdata / "a.txt") << "a";
        std::ofstream(home / "secret.txt") << "s";
        authority = access::authority(dirs);
    }
    void TearDown() override { fs::remove_all(root); }

    // Reduces the check to yes or no. Tests that care about the resolved path or the message call
    // fs_scope().check directly.
    bool allowed(const fs::path& p, acl::Follow follow = acl::Follow::Yes)
    {
        return authority->fs_scope().check(p.string(), follow).has_value();
    }

    fs::path root, appdata, home;
    acl::BaseDirs dirs;
    std::shared_ptr<Authority> authority;
};

TEST_F(FsScopeTest, AppFoldersAreAllowedAndTheHomeIsNot)
{
    EXPECT_TRUE(allowed(appdata));
    EXPECT_TRUE(allowed(appdata / "a.txt"));
    // Neither the file nor its parent folders exist yet; a path must be judged before it is
    // created.
    EXPECT_TRUE(allowed(appdata / "deep/er/new.txt"));
    EXPECT_TRUE(allowed(*dirs.directory(acl::BaseDirectory::AppLog) / "x.log"));
    auto refusal = authority->fs_scope().check((home / "secret.txt").string());
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error(), "forbidden path: " + (home / "secret.txt").string());
    EXPECT_FALSE(allowed(root / "data")); // the parent of the app folder
    // A relative path has no fixed meaning here and is refused. So is an embedded NUL, at which
    // system calls would cut the path short.
    EXPECT_FALSE(allowed("relative/a.txt"));
    EXPECT_FALSE(allowed(std::string("/a\0b", 4)));
}

TEST_F(FsScopeTest, OfTheConfigurationFolderOnlyTheAccountSettingsAreAllowed)
{
    auto config = *dirs.directory(acl::BaseDirectory::AppConfig);
    fs::create_directories(config);
    // The match is on one exact file in one exact folder, so the temporary name and the copy in a
    // subfolder are refused.
    EXPECT_TRUE(allowed(config / "account.json"));
    for (auto name : {"varzo.db", "varzo.db-wal", "varzo.db-shm", "account.json.tmp", "sub/account.json"})
        EXPECT_FALSE(allowed(config / name)) << name;
    // The folder itself neither: removing or listing it would reach the database.
    EXPECT_FALSE(allowed(config));
    EXPECT_FALSE(allowed(config.string() + "/x/../varzo.db"));
    // The database was not created, so this link dangles, and it still has to be judged by where
    // it points.
    fs::create_symlink(config / "varzo.db", appdata / "db-link");
    EXPECT_FALSE(allowed(appdata / "db-link"));
}

TEST_F(FsScopeTest, DotDotEscapesAreNormalisedAway)
{
    EXPECT_FALSE(allowed(appdata.string() + "/../../home/secret.txt"));
    // The first ".." cancels x and the second leaves the app folder for a sibling. Comparing whole
    // path components matters here, since a plain text prefix could accept a longer name.
    EXPECT_FALSE(allowed(appdata.string() + "/x/../../com.varzo.app.evil"));
    EXPECT_TRUE(allowed(appdata.string() + "/x/../a.txt"));
    EXPECT_TRUE(allowed(appdata.string() + "/./sub//b.txt"));
    // The caller gets the normalised path back and should use that one, so that the path checked
    // and the path opened are the same.
    EXPECT_EQ(authority->fs_scope().check(appdata.string() + "/x/../a.txt").value(), appdata / "a.txt");
}

TEST_F(FsScopeTest, SymbolicLinksAreJudgedByTheirTarget)
{
    fs::create_directory_symlink(home, appdata / "homelink");
    fs::create_symlink(home / "secret.txt", appdata / "secretlink");
    fs::create_symlink(home / "not-yet.txt", appdata / "dangling");
    fs::create_symlink(appdata / "a.txt", appdata / "inner");
    // A relative target is resolved against the folder holding the link, so this takes two hops to
    // reach the home: chain, then homelink.
    fs::create_directory_symlink("homelink", appdata / "chain");
    EXPECT_FALSE(allowed(appdata / "homelink/secret.txt"));
    EXPECT_FALSE(allowed(appdata / "secretlink"));
    EXPECT_FALSE(allowed(appdata / "dangling")); // writing through it would create a file outside
    EXPECT_FALSE(allowed(appdata / "chain/secret.txt"));
    // ".." is removed from the text before links are followed, which gives a.txt in the app
    // folder. The system would follow homelink first and end up beside the home, another reason to
    // use the returned path.
    EXPECT_EQ(authority->fs_scope().check((appdata / "homelink/../a.txt").string()).value(), appdata / "a.txt");
    EXPECT_TRUE(allowed(appdata / "inner"));
    EXPECT_EQ(authority->fs_scope().check((appdata / "inner").string()).value(), appdata / "a.txt");
    // Without following, the link itself is judged (removing it removes the link only).
    EXPECT_TRUE(allowed(appdata / "secretlink", acl::Follow::No));
    EXPECT_EQ(authority->fs_scope().check((appdata / "secretlink").string(), acl::Follow::No).value(),
        appdata / "secretlink");
    // A link loop is refused.
    fs::create_symlink(appdata / "loop1", appdata / "loop2");
    // Each link names the other, so resolution has no end and must give up with a refusal.
    fs::create_symlink(appdata / "loop2", appdata / "loop1");
    EXPECT_FALSE(allowed(appdata / "loop1"));
}

// The web view keeps its own data inside the otherwise allowed app folder, so these names are
// carved out of it, along with what lies below them.
TEST_F(FsScopeTest, WebViewDataIsDenied)
{
    for (auto sub : {"cookies", "storage", "storage/x/y", "localstorage/varzo.localstorage", "WebKitCache/a",
             "hsts-storage.sqlite", "CacheStorage", "serviceworkers/a", "databases/x", "mediakeys/m"})
        EXPECT_FALSE(allowed(appdata / sub)) << sub;
    // Denied names match as whole components: "cookies" does not cover "cookies2".
    EXPECT_TRUE(allowed(appdata / "cookies2"));
    EXPECT_TRUE(allowed(appdata / "storagex"));
    // Reaching it through another spelling or a link does not help.
    EXPECT_FALSE(allowed(appdata.string() + "/x/../storage/a"));
    fs::create_directories(appdata / "storage");
    fs::create_directory_symlink(appdata / "storage", appdata / "st");
    EXPECT_FALSE(allowed(appdata / "st/a"));
    // The app folder is allowed itself but contains denied entries. This query lets a caller tell
    // such a folder from one like wiki before acting on a whole tree.
    EXPECT_TRUE(authority->fs_scope().holds_denied(appdata));
    EXPECT_FALSE(authority->fs_scope().holds_denied(appdata / "wiki"));
}

TEST_F(FsScopeTest, WideningAddsAFolderAtRunTime)
{
    auto wiki = home / "vault/wiki";
    EXPECT_FALSE(allowed(wiki / "t_0001/n_0001_abcd.md"));
    // The flag decides the depth: true admits the folder and what lies below it at any level,
    // false just its direct children, as the flat folder shows.
    authority->allow_directory(wiki, true);
    EXPECT_TRUE(allowed(wiki));
    EXPECT_TRUE(allowed(wiki / "t_0001/n_0001_abcd.md"));
    EXPECT_FALSE(allowed(home / "vault/other.md"));
    // Widening does not loosen normalisation: this becomes vault/other.md, beside the added
    // folder, and is refused.
    EXPECT_FALSE(allowed(wiki.string() + "/../other.md"));
    authority->allow_directory(home / "flat", false);
    EXPECT_TRUE(allowed(home / "flat/a.md"));
    EXPECT_FALSE(allowed(home / "flat/sub/a.md"));
    // A folder name with a "*" is taken literally.
    authority->allow_directory(home / "st*r", true);
    // Taken as a pattern, the name would admit stXr as well, and with it a folder nobody added.
    EXPECT_TRUE(allowed(home / "st*r/a"));
    EXPECT_FALSE(allowed(home / "stXr/a"));
}

}
}
