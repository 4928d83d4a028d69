/*
 * Tests pasted data on its way into the workspace and workspace files on their way to the
 * clipboard. Pasted items are first written to a staging folder, one numbered subfolder per item,
 * and their paths are collected in PendingAttachments; attaching the set copies it into the
 * workspace and removes the staging folder. The index in the request drives the set: 0 starts a
 * new one, and a higher index adds to it. The file clipboard tests use an in-memory double in
 * place of the system one. Staging tests redirect XDG_RUNTIME_DIR, which decides where the staging
 * folder lies.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

#include "desktop/workspace/paste.hpp"
#include "desktop/workspace/transfer_commands.hpp"
#include "desktop/workspace/transfer_fixture.hpp"

namespace ws = app_lib::desktop::workspace;
namespace fs = std::filesystem;
using varzo_test::raw_request;
using varzo_test::read_file;
using varzo_test::write_file;

namespace {

// A pasteboard double.
class FakeClipboard final : public app_lib::desktop::os::Clipboard {
public:
    // Serves both directions: tests fill it to act as copied files, and set_files overwrites it
    // with what the code under test puts there.
    std::vector<std::string> held_files;
    std::optional<std::string> held_text;
    // Makes set_files fail before it stores anything, so the previously held files and text stay.
    bool refuse {false};
    std::vector<std::string> files() override { return held_files; }
    bool set_files(const std::vector<std::string>& paths, const std::optional<std::string>& text) override
    {
        if (refuse) {
            return false;
        }
        held_files = paths;
        held_text = text;
        return true;
    }
    std::optional<std::string> text() override { return held_text; }
    std::optional<std::vector<std::uint8_t>> png() override { return std::nullopt; }
};

// Gives each test an empty runtime directory and puts the environment back afterwards. The
// variable is process-wide, so without the restore later tests would be pointed at a deleted
// directory.
class Staging : public ::testing::Test {
protected:
    varzo_test::TempDir runtime_dir;
    // Copied into a string because the pointer from getenv may stop being valid once setenv runs.
    // An unset and an empty variable both end up as "" and are both unset in TearDown.
    std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1); }
    void TearDown() override
    {
        // Must run before the variable is restored: the staging path is derived from
        // XDG_RUNTIME_DIR, so afterwards the call would look in another place.
        ws::remove_staging();
        if (saved.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        }
    }
};

TEST(Paste, PercentDecoding)
{
    // Plus signs are not turned into spaces, and incomplete or non-hex escapes stay as they are.
    // "%e2%82" decodes to the first two bytes of a three-byte character, which become one
    // replacement character.
    const std::pair<std::string, std::string> cases[] = {
        {"%E5%9B%BE.png", "\xE5\x9B\xBE.png"},
        {"a+b%20c", "a+b c"},
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
        {"%e2%82", "\xEF\xBF\xBD"},
        {"%2F", "/"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ws::percent_decode(in), out) << in;
    }
}

TEST_F(Staging, StagesEachItemInItsOwnPrivateFolder)
{
    ws::PendingAttachments pending;
    // Both items carry the same name. The subfolder named after the index keeps the second from
    // overwriting the first.
    ASSERT_TRUE(ws::stage_pasted(pending, raw_request("one", {{"x-index", "0"}, {"x-name", "image.png"}})));
    ASSERT_TRUE(ws::stage_pasted(pending, raw_request("two", {{"x-index", "1"}, {"x-name", "image.png"}})));
    const auto staging = ws::paste_staging();
    EXPECT_EQ(staging.parent_path(), runtime_dir.path());
    EXPECT_EQ(read_file(staging / "0" / "image.png"), "one");
    EXPECT_EQ(read_file(staging / "1" / "image.png"), "two");
    struct stat st { };
    ASSERT_EQ(::stat(staging.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. What remains must be 0700: access for the
    // owner and for nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    varzo_test::Workspace w;
    auto check = ws::transfer::check_attachments(w.vault, pending);
    EXPECT_EQ((*check)["count"], 2);
}

TEST_F(Staging, NamesThatFailTheEntryCheckBecomePastedFile)
{
    // The name is decoded before it is checked: "a%2Fb.png" turns into a name with a slash and is
    // replaced. A missing name header leads to the same fallback and is not an error.
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"x-index", "0"}, {"x-name", "%E5%9B%BE.png"}}, "\xE5\x9B\xBE.png"},
        {{{"x-index", "0"}, {"x-name", "..png"}}, "Pasted file"},
        {{{"x-index", "0"}, {"x-name", "a%2Fb.png"}}, "Pasted file"},
        {{{"x-index", "0"}, {"x-name", "a:b.png"}}, "Pasted file"},
        {{{"x-index", "0"}}, "Pasted file"},
    };
    for (const auto& [headers, name] : cases) {
        ws::PendingAttachments pending;
        ASSERT_TRUE(ws::stage_pasted(pending, raw_request("x", headers)));
        EXPECT_TRUE(fs::exists(ws::paste_staging() / "0" / name)) << name;
    }
}

TEST_F(Staging, BadIndexChangesNothingAndIndexOneKeepsTheSet)
{
    ws::PendingAttachments pending;
    // Seeds the set with one path, so a refused call that cleared or extended it would show up in
    // the size.
    pending.replace({"/kept"});
    // The last value is 2^64, one more than a 64-bit unsigned number can hold. If it wrapped to 0
    // it would count as the start of a new set and drop the kept path.
    for (const auto* index : {"-1", "1.5", "", "+", "x", "18446744073709551616"}) {
        EXPECT_EQ(ws::stage_pasted(pending, raw_request("x", {{"x-index", index}})).error(), "invalid") << index;
    }
    EXPECT_EQ(ws::stage_pasted(pending, raw_request("x")).error(), "invalid");
    app_lib::framework::IpcRequest json;
    json.content_type = "application/json";
    EXPECT_EQ(ws::stage_pasted(pending, json).error(), "invalid");
    EXPECT_EQ(pending.size(), 1u);
    // Index 1 adds to the seeded path, from 1 to 2. Index 0 then discards both and leaves just the
    // new item, from 2 to 1.
    ASSERT_TRUE(ws::stage_pasted(pending, raw_request("x", {{"x-index", "1"}})));
    EXPECT_EQ(pending.size(), 2u);
    ASSERT_TRUE(ws::stage_pasted(pending, raw_request("x", {{"x-index", "0"}})));
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(Staging, RefusesAStagingFolderThatIsALink)
{
    varzo_test::TempDir elsewhere;
    // The staging path is already taken by a link to another folder. Staging must fail without
    // writing through it, and the later removal must leave the link's target in place.
    fs::create_symlink(elsewhere.path(), ws::paste_staging());
    ws::PendingAttachments pending;
    EXPECT_EQ(ws::stage_pasted(pending, raw_request("x", {{"x-index", "1"}})).error(), "notFound");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    ws::remove_staging();
    EXPECT_TRUE(fs::exists(elsewhere.path()));
}

TEST_F(Staging, AttachPendingRemovesTheStagingFolder)
{
    varzo_test::Workspace w;
    ws::PendingAttachments pending;
    ASSERT_TRUE(ws::stage_pasted(pending, raw_request("png", {{"x-index", "0"}, {"x-name", "shot.png"}})));
    ws::transfer::AttachEvents events;
    auto report = ws::transfer::attach_pending(w.vault, pending, ws::OnConflict::KeepBoth, events);
    EXPECT_EQ((*report)["copied"], app_lib::framework::Json::array({"Attachments/shot.png"}));
    // Once attached, the files exist in the workspace, and the staged copies are gone together
    // with their folder.
    EXPECT_FALSE(fs::exists(ws::paste_staging()));
}

TEST(FileClipboard, CopyPutsTheFileAndItsTextWhenItIsText)
{
    varzo_test::Workspace w;
    write_file(w.root / "note.md", "# hi");
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so this file has no text form. Copying it
    // must also clear the text of the previous copy instead of leaving "# hi" beside the new file.
    write_file(w.root / "doc.pdf", "%PDF-1.4\n\xff\xfe\x00binary");
    FakeClipboard clip;
    ASSERT_TRUE(ws::copy_workspace_file(w.vault, {}, clip, "note.md"));
    // The clipboard receives an absolute path with links resolved, because other programs know
    // nothing of the workspace root.
    EXPECT_EQ(clip.held_files, std::vector<std::string>({fs::canonical(w.root / "note.md").string()}));
    EXPECT_EQ(clip.held_text, "# hi");
    ASSERT_TRUE(ws::copy_workspace_file(w.vault, {}, clip, "doc.pdf"));
    EXPECT_EQ(clip.held_text, std::nullopt);
    EXPECT_EQ(ws::copy_workspace_file(w.vault, {}, clip, "missing.md").error(), "notFound");
    EXPECT_EQ(ws::copy_workspace_file(w.vault, {}, clip, "ext:/x/y.md").error(), "notOpened");
    clip.refuse = true;
    EXPECT_EQ(ws::copy_workspace_file(w.vault, {}, clip, "note.md").error(), "clipboard");
}

TEST(FileClipboard, PasteImportsByTheDropRules)
{
    varzo_test::Workspace w;
    FakeClipboard clip;
    EXPECT_EQ(ws::paste_workspace_files(w.vault, clip, "").error(), "nothingCopied");
    fs::create_directories(w.outside / "Folder");
    write_file(w.outside / "Folder" / "a.md", "a");
    write_file(w.outside / "Folder" / "a.exe", "e");
    clip.held_files = {(w.outside / "Folder").string()};
    // The refusal leaves the clipboard as it was, so the same folder can be pasted into the root
    // right after.
    EXPECT_EQ(ws::paste_workspace_files(w.vault, clip, "conversations").error(), "conversations");
    auto report = ws::paste_workspace_files(w.vault, clip, "");
    ASSERT_TRUE(report);
    // A folder is reported once under its own name, while a file refused inside it is listed by
    // its file name.
    EXPECT_EQ(report->copied, std::vector<std::string>({"Folder"}));
    EXPECT_EQ(report->skipped, std::vector<std::string>({"a.exe"}));
}

}
