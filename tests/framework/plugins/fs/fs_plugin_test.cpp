/*
 * Runs the file commands against a real directory tree made for each test, with requests built as
 * the plug-in receives them. The fixture lays out base directories under a temporary root, derives
 * the access rules from them and hands these to the plug-in, so scope decisions and file system
 * effects are tested together. Helpers send a command and expect either an answer or an error
 * text. The tests then tell a refusal by the rules ("forbidden path") from a failure of the system
 * ("No such file", "File exists"), because the two come from different steps.
 */
#include "framework/plugins/fs/fs_plugin.hpp"

#include <climits>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "base/app_dirs.hpp"
#include "lib/access.hpp"

namespace app_lib::framework::plugins::fs {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

class FsPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files; what an earlier run with the same name left is cleared first.
        root = stdfs::temp_directory_path() /
            ("varzo-fs-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(root);
        dirs = acl::BaseDirs::under(root, base::kAppIdentifier);
        appdata = *dirs.directory(acl::BaseDirectory::AppData);
        home = *dirs.directory(acl::BaseDirectory::Home);
        stdfs::create_directories(appdata);
        stdfs::create_directories(home);
        // A file that really exists outside the scope: a command that fails on it was refused, not
        // merely unable to find it.
        std::ofstream(home / "secret.txt") << "secret";
        // The rules are made from `dirs`, so the directories must be set before this.
        authority = access::authority(dirs);
        plugin = std::make_unique<FsPlugin>(authority, runtime);
    }
    void TearDown() override { stdfs::remove_all(root); }

    std::expected<Reply, std::string> run(std::string_view cmd, const json& args)
    {
        IpcRequest r;
        r.content_type = "application/json";
        auto text = args.dump();
        r.body.assign(text.begin(), text.end());
        return plugin->run(cmd, r);
    }
    // A failed call is recorded without ending the test. It yields an empty value, as does a reply
    // made of raw bytes, so callers that expect bytes use run() instead.
    Json ok(std::string_view cmd, const json& args)
    {
        auto r = run(cmd, args);
        EXPECT_TRUE(r) << cmd << " " << args.dump() << ": " << (r ? "" : r.error());
        return r && std::holds_alternative<Json>(*r) ? std::get<Json>(*r) : Json();
    }
    std::string fails(std::string_view cmd, const json& args)
    {
        auto r = run(cmd, args);
        EXPECT_FALSE(r) << cmd << " " << args.dump();
        return r ? "" : r.error();
    }
    std::string p(const stdfs::path& x) { return x.string(); }

    // Members are destroyed in reverse order, so the plug-in goes before the authority and the
    // runtime it was built with.
    stdfs::path root, appdata, home;
    acl::BaseDirs dirs;
    Runtime runtime;
    std::shared_ptr<Authority> authority;
    std::unique_ptr<FsPlugin> plugin;
};

TEST_F(FsPluginTest, FileRoundTripInsideTheScope)
{
    EXPECT_EQ(ok("exists", {{"path", p(appdata / "wiki")}}), false);
    // `recursive` makes the missing parent `wiki` too, and accepts a directory that is already
    // there. Without the option the same call fails.
    ok("mkdir", {{"path", p(appdata / "wiki/t_0001")}, {"options", {{"recursive", true}}}});
    ok("mkdir", {{"path", p(appdata / "wiki/t_0001")}, {"options", {{"recursive", true}}}}); // already there
    EXPECT_NE(fails("mkdir", {{"path", p(appdata / "wiki/t_0001")}}).find("File exists"), std::string::npos);
    auto page = p(appdata / "wiki/t_0001/n_0001_abcd.md");
    ok("write_text_file", {{"path", page}, {"data", "# Title\nbody é"}});
    EXPECT_EQ(ok("read_text_file", {{"path", page}}), "# Title\nbody é");
    ok("write_text_file", {{"path", page}, {"data", "!"}, {"options", {{"append", true}}}});
    EXPECT_EQ(ok("read_text_file", {{"path", page}}), "# Title\nbody é!");
    EXPECT_NE(fails("write_text_file", {{"path", page}, {"data", "x"}, {"options", {{"createNew", true}}}})
                  .find("File exists"),
        std::string::npos);
    auto st = ok("stat", {{"path", page}});
    EXPECT_EQ(st["isFile"], true);
    EXPECT_EQ(st["isDirectory"], false);
    // Bytes, not characters: "# Title" and its newline are 8, "body é" is 7 because é takes two in
    // UTF-8, and the appended "!" makes 16.
    EXPECT_EQ(st["size"], 16);
    EXPECT_TRUE(st["mtime"].is_number_integer());

    ok("copy_file", {{"fromPath", page}, {"toPath", p(appdata / "wiki/copy.md")}});
    ok("rename", {{"oldPath", p(appdata / "wiki/copy.md")}, {"newPath", p(appdata / "wiki/moved.md")}});
    auto listing = ok("read_dir", {{"path", p(appdata / "wiki")}});
    std::set<std::string> names;
    // A slash marks directories, so one set checks both names and kinds. The page inside `t_0001`
    // is not listed, as the listing does not descend.
    for (const auto& e : listing)
        names.insert(e["name"].get<std::string>() + (e["isDirectory"] == true ? "/" : ""));
    EXPECT_EQ(names, (std::set<std::string> {"t_0001/", "moved.md"}));
    ok("remove", {{"path", p(appdata / "wiki/moved.md")}});
    // A directory that still has content needs `recursive`; the plain call fails and leaves it for
    // the next line.
    EXPECT_NE(fails("remove", {{"path", p(appdata / "wiki")}}).find("failed to remove"), std::string::npos);
    ok("remove", {{"path", p(appdata / "wiki")}, {"options", {{"recursive", true}}}});
    EXPECT_FALSE(stdfs::exists(appdata / "wiki"));
    EXPECT_NE(fails("read_file", {{"path", p(appdata / "missing")}}).find("No such file"), std::string::npos);
}

TEST_F(FsPluginTest, RawWriteAndRead)
{
    IpcRequest r;
    r.content_type = "application/octet-stream";
    r.body = {0, 1, 2, 255};
    // A raw body leaves no room for arguments, so the path travels in a header, percent-encoded:
    // `%20` becomes the space in the name read back below. relative_path() drops the leading
    // slash, which is put back by hand.
    r.headers["x-path"] = "/" + p(appdata.relative_path() / "bin%20file.dat");
    ASSERT_TRUE(plugin->run("write_file", r));
    auto back = run("read_file", {{"path", p(appdata / "bin file.dat")}});
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<Bytes>(*back), (Bytes {0, 1, 2, 255}));
    // The same command also takes a JSON body, with the bytes as an array of numbers.
    ok("write_file", {{"path", p(appdata / "b.dat")}, {"data", {7, 8}}});
    EXPECT_EQ(std::get<Bytes>(*run("read_file", {{"path", p(appdata / "b.dat")}})), (Bytes {7, 8}));
    // The scope holds for the path in the header just as for one in JSON arguments.
    r.headers["x-path"] = p(home / "x.dat");
    auto refused = plugin->run("write_file", r);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "forbidden path: " + p(home / "x.dat"));
}

// Paths longer than the system takes are refused at once, not resolved component by component,
// and do not come back whole in the error text.
TEST_F(FsPluginTest, OverlongPathsAreRefusedBriefly)
{
    std::string deep = p(appdata);
    while (deep.size() < 2'000'000)
        deep += "/a";
    // The error quotes the first PATH_MAX bytes of the path and an ellipsis, so two million bytes
    // sent do not return as two million bytes of error.
    const std::string forbidden = "forbidden path: " + deep.substr(0, PATH_MAX) + "\u2026";
    EXPECT_EQ(fails("mkdir", {{"path", deep}, {"options", {{"recursive", true}}}}), forbidden);
    EXPECT_EQ(fails("read_file", {{"path", deep}}), forbidden);
    std::string long_one = p(appdata);
    while (long_one.size() < 2000)
        long_one += "/a";
    // About 2000 bytes is still within the limit: the read fails, since nothing is there, but not
    // as forbidden.
    EXPECT_EQ(fails("read_file", {{"path", long_one}}).find("forbidden"), std::string::npos);
}

TEST_F(FsPluginTest, PathsOutsideTheScopeAreRefused)
{
    auto secret = p(home / "secret.txt");
    // Commands with two paths are tried with the bad one at either end, since checking one end
    // alone would let a file be copied out or overwritten. `cookies` lies inside the app's data
    // and is refused all the same, and a relative path without a base directory has no place in
    // the scope. The `..` case starts inside the scope and climbs out of it.
    const std::vector<std::pair<std::string, json>> calls {
        {"read_text_file", {{"path", secret}}},
        {"read_text_file", {{"path", p(appdata) + "/../../home/secret.txt"}}},
        {"exists", {{"path", secret}}},
        {"stat", {{"path", secret}}},
        {"write_text_file", {{"path", secret}, {"data", "x"}}},
        {"copy_file", {{"fromPath", secret}, {"toPath", p(appdata / "stolen")}}},
        {"copy_file", {{"fromPath", p(appdata / "a")}, {"toPath", secret}}},
        {"rename", {{"oldPath", secret}, {"newPath", p(appdata / "stolen")}}},
        {"remove", {{"path", secret}}},
        {"read_dir", {{"path", p(home)}}},
        {"read_file", {{"path", p(appdata / "cookies")}}},
        {"read_text_file", {{"path", "secret.txt"}}},
    };
    for (const auto& [cmd, args] : calls)
        EXPECT_TRUE(fails(cmd, args).starts_with("forbidden path: ")) << cmd << " " << args.dump();
    // The text quotes the path as the caller sent it.
    EXPECT_EQ(fails("read_text_file", {{"path", secret}}), "forbidden path: " + secret);
    EXPECT_TRUE(stdfs::exists(home / "secret.txt"));

    // Symbolic links: reading through one is judged by its target; removing one removes the link.
    stdfs::create_symlink(home / "secret.txt", appdata / "link");
    // The link itself lies in the app's data, so a check of its own path alone would let both
    // calls through to the secret.
    EXPECT_TRUE(fails("read_text_file", {{"path", p(appdata / "link")}}).starts_with("forbidden path: "));
    EXPECT_TRUE(fails("write_text_file", {{"path", p(appdata / "link")}, {"data", "x"}}).starts_with("forbidden"));
    // Allowed although the target is out of scope, because removal acts on the link; the secret
    // must still be there afterwards.
    ok("remove", {{"path", p(appdata / "link")}});
    EXPECT_FALSE(stdfs::is_symlink(appdata / "link"));
    EXPECT_TRUE(stdfs::exists(home / "secret.txt"));

    // A folder that holds web view data cannot be removed whole or moved.
    stdfs::create_directories(appdata / "storage");
    EXPECT_TRUE(fails("remove", {{"path", p(appdata)}, {"options", {{"recursive", true}}}}).starts_with("forbidden"));
    EXPECT_TRUE(fails("rename", {{"oldPath", p(appdata)}, {"newPath", p(appdata / "x")}}).starts_with("forbidden"));
    EXPECT_TRUE(stdfs::exists(appdata / "storage"));
}

TEST_F(FsPluginTest, BaseDirectoriesAndUnsupportedCommands)
{
    const int app_data = static_cast<int>(acl::BaseDirectory::AppData);
    // The relative path is joined to the base directory and passes the rules: the error is the
    // system's, about the missing folder, not a refusal.
    EXPECT_NE(fails("write_text_file", {{"path", "notes/a.md"}, {"data", "x"}, {"options", {{"baseDir", app_data}}}})
                  .find("No such file"),
        std::string::npos); // the folder is missing
    ok("mkdir", {{"path", "notes"}, {"options", {{"baseDir", app_data}}}});
    ok("write_text_file", {{"path", "notes/a.md"}, {"data", "x"}, {"options", {{"baseDir", app_data}}}});
    EXPECT_TRUE(stdfs::exists(appdata / "notes/a.md"));
    EXPECT_EQ(
        fails("read_text_file", {{"path", "../x"}, {"options", {{"baseDir", app_data}}}}), "forbidden path: ../x");
    const int home_dir = static_cast<int>(acl::BaseDirectory::Home);
    // Naming a base directory resolves the path but grants nothing; it is then judged like a full
    // one.
    EXPECT_TRUE(fails("read_text_file", {{"path", "secret.txt"}, {"options", {{"baseDir", home_dir}}}})
                    .starts_with("forbidden path: "));
    // Known commands without an implementation get their own text, apart from the one for unknown
    // names. The path is an allowed, existing file, so the error can only be about the command.
    for (auto cmd : {"lstat", "watch", "read_text_file_lines", "truncate", "size"})
        EXPECT_EQ(
            fails(cmd, {{"path", p(appdata / "notes/a.md")}}), std::string("plugin:fs|") + cmd + " is not supported");
    EXPECT_EQ(fails("bogus", {{"path", p(appdata)}}), "unknown command plugin:fs|bogus");
}

}
}
