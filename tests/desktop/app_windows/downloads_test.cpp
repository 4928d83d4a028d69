/*
 * Checks where a download started by the app's own page may be written. A destination is given
 * only for a blob of the app's origin, always directly inside the chosen folder and under a name
 * that was free. The tests work on real temporary folders, because the choice of a name depends on
 * the files already there. The last one checks that the environment can set the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/app_windows/app_windows.hpp"

namespace aw = app_lib::desktop::app_windows;
namespace fs = std::filesystem;

namespace {
// A fresh folder that is removed with its contents when the test ends, also when an ASSERT leaves
// early.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        // mkdtemp writes the final name over the X's, so this has to be an array of its own and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/varzo-downloads-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempFolder() { fs::remove_all(path); }
};
constexpr const char* kOrigin = "varzo://localhost";
constexpr const char* kBlob = "blob:varzo://localhost/5b7c0d8e-0000-4000-8000-000000000000";
}

TEST(AppDownloads, OnlyBlobsOfTheAppOrigin)
{
    TempFolder dir;
    for (const char* url : {"https://example.com/varzo-backup.json", "blob:https://example.com/x",
             "blob:varzo://localhostevil/x", "data:application/json,{}", "varzo://localhost/varzo-backup.json"})
        EXPECT_FALSE(aw::app_download_destination(dir.path, url, kOrigin, "varzo-backup.json")) << url;
    // A refusal must not leave a file behind either.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(AppDownloads, FreeNamesNeverOverwrite)
{
    TempFolder dir;
    std::ofstream(dir.path / "varzo-backup.json") << "kept";
    // Nothing is written between the two calls, yet the third name differs from the second. A name
    // is thus taken as soon as it is handed out, and two downloads at once cannot share it.
    auto second = aw::app_download_destination(dir.path, kBlob, kOrigin, "varzo-backup.json");
    auto third = aw::app_download_destination(dir.path, kBlob, kOrigin, "varzo-backup.json");
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->filename(), "varzo-backup (2).json");
    EXPECT_EQ(third->filename(), "varzo-backup (3).json");
    std::ifstream kept(dir.path / "varzo-backup.json");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
}

TEST(AppDownloads, SuggestedNamesAreOneComponent)
{
    struct Case {
        const char* suggested;
        const char* name;
    };
    // Folders in front of the last component are dropped; an empty name and ".." become
    // "download". In ".hidden" the dot starts the name and not an extension.
    for (auto c : {Case {"../../etc/passwd", "passwd"}, Case {"", "download"}, Case {"..", "download"},
             Case {".hidden", ".hidden"}, Case {"notes", "notes"}}) {
        // A new folder for each case: two of them give "download", and in a shared folder the
        // second would get a number.
        TempFolder dir;
        auto to = aw::app_download_destination(dir.path, kBlob, kOrigin, c.suggested);
        ASSERT_TRUE(to) << c.suggested;
        EXPECT_EQ(to->filename(), c.name);
        EXPECT_EQ(to->parent_path(), dir.path);
    }
}

TEST(AppDownloads, FolderFromTheEnvironment)
{
    const char* before = std::getenv("XDG_DOWNLOAD_DIR");
    // Copied because setenv may invalidate the pointer from getenv. Later "before" only tells
    // whether the variable was set at all.
    std::string saved = before ? before : "";
    ::setenv("XDG_DOWNLOAD_DIR", "/tmp/varzo-dl-here", 1);
    // EXPECT and not ASSERT, so that the old value is restored even when the check fails.
    EXPECT_EQ(aw::app_download_folder(), fs::path("/tmp/varzo-dl-here"));
    if (before)
        ::setenv("XDG_DOWNLOAD_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DOWNLOAD_DIR");
}
