/*
 * Runs the attach feature against real temporary directories: outside files are checked, then
 * copied into the workspace's "Attachments" folder. The check drops what cannot be attached, keeps
 * the rest in a pending set and names the conflicts; the attach then copies under a single
 * conflict choice and reports copied and skipped names. Several tests call the library functions
 * directly, while the command test goes through the transfer layer, where the pending set carries
 * the paths from one step to the next. Under root, the unreadable-file case has to continue in an
 * unprivileged child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/transfer_commands.hpp"
#include "desktop/workspace/transfer_fixture.hpp"
#include "support/as_nobody.hpp"

namespace ws = app_lib::desktop::workspace;
namespace fs = std::filesystem;
using app_lib::framework::Json;
using varzo_test::read_file;
using varzo_test::write_file;

namespace {

void sparse(const fs::path& path, std::uint64_t size)
{
    // Growing an empty file sets its size without writing data, so the gibibyte-sized cases stay
    // quick and, where the file system supports holes, take almost no disk space.
    write_file(path, "");
    fs::resize_file(path, size);
}

TEST(Attachments, CheckRefusesFoldersAndFilesOverOneGibibyte)
{
    varzo_test::Workspace w;
    fs::create_directories(w.outside / "Folder");
    // The limit is inclusive: a file of exactly kAttachLimit bytes passes and one byte more is
    // refused.
    sparse(w.outside / "exact.bin", ws::kAttachLimit);
    sparse(w.outside / "over.bin", ws::kAttachLimit + 1);
    fs::create_directories(w.root / "Attachments");
    // This empty file is here to clash by name. A clash is reported but does not keep the source
    // out of the pending set.
    write_file(w.root / "Attachments" / "exact.bin", "");
    ws::PendingAttachments pending;
    auto check = ws::take_attachable(w.root,
        {w.outside / "Folder", w.outside / "exact.bin", w.outside / "over.bin", w.outside / "gone.txt"}, pending);
    // Of the four paths, the folder and over.bin are refused by name. That leaves exact.bin and
    // gone.txt as the two counted, so a missing source is not filtered out at this stage.
    EXPECT_EQ(ws::to_json(check).dump(),
        R"({"count":2,"conflicts":["exact.bin"],"folders":["Folder"],"tooLarge":["over.bin"]})");
    EXPECT_EQ(pending.size(), 2u);
}

// One row per conflict choice. The copied list holds what the report names, which for UseExisting
// is the file already in place although its content stays "old".
struct ConflictCase {
    ws::OnConflict choice;
    std::vector<std::string> copied;
    std::string a_txt; // Attachments/a.txt afterwards
    bool second_copy; // Attachments/a (1).txt exists
};

TEST(Attachments, TheFourConflictModes)
{
    const ConflictCase cases[] = {
        {ws::OnConflict::KeepBoth, {"Attachments/a (1).txt"}, "old", true},
        {ws::OnConflict::Replace, {"Attachments/a.txt"}, "new", false},
        {ws::OnConflict::UseExisting, {"Attachments/a.txt"}, "old", false},
        {ws::OnConflict::Cancel, {}, "old", false},
    };
    for (const auto& c : cases) {
        // A fresh workspace per row keeps the files left by one choice from becoming conflicts for
        // the next.
        varzo_test::Workspace w;
        fs::create_directories(w.root / "Attachments");
        write_file(w.root / "Attachments" / "a.txt", "old");
        write_file(w.outside / "a.txt", "new");
        bool staging_removed = false;
        // The last argument is a cleanup callback; it has to run for all four choices, including
        // Cancel, which copies nothing.
        auto report = ws::attach_pending(w.root, {w.outside / "a.txt"}, c.choice, {}, [&] { staging_removed = true; });
        ASSERT_TRUE(report);
        EXPECT_EQ(report->copied, c.copied);
        EXPECT_EQ(read_file(w.root / "Attachments" / "a.txt"), c.a_txt);
        EXPECT_EQ(fs::exists(w.root / "Attachments" / "a (1).txt"), c.second_copy);
        EXPECT_TRUE(staging_removed);
        for (const auto& e : fs::directory_iterator(w.root / "Attachments")) {
            EXPECT_FALSE(e.path().filename().string().ends_with(".varzo-part")) << e.path();
        }
    }
}

TEST(Attachments, ReplaceDoesNotReplaceAFolderAndTheFileItselfIsNotCopied)
{
    varzo_test::Workspace w;
    // A folder holds the target name. Replace must not remove it, so the copy falls back to the
    // free name "a (1).txt".
    fs::create_directories(w.root / "Attachments" / "a.txt");
    write_file(w.root / "Attachments" / "b.txt", "b");
    write_file(w.outside / "a.txt", "new");
    auto report = ws::attach_pending(
        w.root, {w.outside / "a.txt", w.root / "Attachments" / "b.txt"}, ws::OnConflict::Replace, {}, {});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->copied, std::vector<std::string>({"Attachments/a (1).txt", "Attachments/b.txt"}));
    // Here b.txt is source and target at once. It is reported under its own path with its content
    // intact; opening the target for writing first would have emptied it.
    EXPECT_EQ(read_file(w.root / "Attachments" / "b.txt"), "b");
}

TEST(Attachments, FolderErrorsAndSkips)
{
    varzo_test::Workspace w;
    write_file(w.root / "Attachments", "plain file");
    bool removed = false;
    // A plain file sits where the folder should be, which fails the attach even with no sources.
    // The cleanup callback still runs.
    EXPECT_EQ(ws::attach_pending(w.root, {}, ws::OnConflict::KeepBoth, {}, [&] { removed = true; }).error(), "exists");
    EXPECT_TRUE(removed);
    removed = false;
    // With no workspace the given error comes back unchanged and, unlike the failure above, the
    // callback is not called.
    EXPECT_EQ(ws::attach_pending(std::unexpected(std::string("noWorkspace")), {}, ws::OnConflict::KeepBoth, {},
                  [&] { removed = true; })
                  .error(),
        "noWorkspace");
    EXPECT_FALSE(removed);

    varzo_test::Workspace v;
    fs::create_directories(v.outside / "dir");
    write_file(v.outside / ".hidden", "h");
    fs::create_symlink(v.outside / ".hidden", v.outside / "link.txt");
    auto report = ws::attach_pending(
        v.root, {v.outside / "dir", v.outside / ".hidden", v.outside / "link.txt"}, ws::OnConflict::KeepBoth, {}, {});
    ASSERT_TRUE(report);
    // The folder and the link are reported as skipped, the link under its own name. The dot file
    // is left out of both lists.
    EXPECT_EQ(report->skipped, std::vector<std::string>({"dir", "link.txt"}));
    EXPECT_TRUE(report->copied.empty());
}

// The unreadable source is skipped and nothing of it is left in "Attachments". Root reads
// every file, so under root the attach runs in a child as the unprivileged user.
void attach_unreadable(const fs::path& root, const fs::path& source)
{
    auto report = ws::attach_pending(root, {source}, ws::OnConflict::KeepBoth, {}, {});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->skipped, std::vector<std::string>({"locked.txt"}));
    // The is_empty call throws for a missing path, so this also requires that the attach has
    // created the folder.
    EXPECT_TRUE(fs::is_empty(root / "Attachments"));
}

TEST(Attachments, UnreadableSourceLeavesNoPartFile)
{
    varzo_test::Workspace w;
    write_file(w.outside / "locked.txt", "x");
    ::chmod((w.outside / "locked.txt").c_str(), 0);
    if (::geteuid() != 0) {
        attach_unreadable(w.root, w.outside / "locked.txt");
        return;
    }
    // The child has to create "Attachments" inside the root, so the root must belong to its user
    // before it starts.
    ASSERT_EQ(::chown(w.root.c_str(), varzo_test::kNobody, varzo_test::kNobody), 0);
    // The test name given here must match the disabled test below, and the two variables carry the
    // paths it works on.
    varzo_test::expect_child_passes_as_nobody(w.outside, w.dir.path(), "Attachments.DISABLED_UnreadableSourceChild",
        {{"VARZO_ATTACH_ROOT", w.root.native()}, {"VARZO_ATTACH_SOURCE", (w.outside / "locked.txt").native()}});
    EXPECT_TRUE(fs::is_empty(w.root / "Attachments"));
}

TEST(Attachments, DISABLED_UnreadableSourceChild)
{
    // Checked before the variables are read, so a run under another user stops here instead of
    // building paths from unset variables.
    ASSERT_EQ(::geteuid(), varzo_test::kNobody);
    attach_unreadable(std::getenv("VARZO_ATTACH_ROOT"), std::getenv("VARZO_ATTACH_SOURCE"));
}

TEST(Attachments, ProgressIsThrottledAcrossFiles)
{
    varzo_test::Workspace w;
    write_file(w.outside / "a.bin", std::string(3 * 1'048'576, 'a'));
    write_file(w.outside / "b.bin", std::string(2 * 1'048'576, 'b'));
    // Each reading of the clock advances it 60 ms, so an event falls due on every second
    // 1 MiB chunk, counted across the two files.
    auto t = std::chrono::steady_clock::time_point {};
    auto clock = [&] { return t += std::chrono::milliseconds(60); };
    std::vector<Json> events;
    auto report = ws::attach_pending(
        w.root, {w.outside / "a.bin", w.outside / "b.bin"}, ws::OnConflict::KeepBoth,
        [&](const Json& e) { events.push_back(e); }, {}, clock);
    ASSERT_TRUE(report);
    ASSERT_EQ(events.size(), 2u);
    // Both figures cover the whole set. The total is 3 + 2 MiB = 5242880; the first event comes at
    // 2 MiB, and the second at 4 MiB, which is all of a.bin plus the first chunk of b.bin.
    EXPECT_EQ(events[0].dump(), R"({"name":"a.bin","done":2097152,"total":5242880})");
    EXPECT_EQ(events[1].dump(), R"({"name":"b.bin","done":4194304,"total":5242880})");

    // A fast copy sends nothing.
    events.clear();
    auto still = std::chrono::steady_clock::time_point {};
    // With the clock standing still the interval never passes, so even three chunks give no event,
    // nor is there a closing one.
    auto frozen = [&] { return still; };
    ASSERT_TRUE(ws::attach_pending(
        w.root, {w.outside / "a.bin"}, ws::OnConflict::KeepBoth, [&](const Json& e) { events.push_back(e); }, {},
        frozen));
    EXPECT_TRUE(events.empty());
}

TEST(Attachments, NamesTheFiles)
{
    const std::vector<fs::path> files = {"/home/u/a.txt", "/home/u/b c.pdf"};
    // Lines may end in CRLF or LF and may hold a bare name or a full path; surrounding spaces and
    // empty lines are ignored. Naming one of the two files is enough, but a single line that
    // matches neither gives false, as does blank text.
    EXPECT_TRUE(ws::names_the_files("a.txt\r\nb c.pdf", files));
    EXPECT_TRUE(ws::names_the_files("  /home/u/a.txt \n\n", files));
    EXPECT_FALSE(ws::names_the_files("a.txt\nsomething else", files));
    EXPECT_FALSE(ws::names_the_files(" \n ", files));
}

TEST(Attachments, CommandsTakeThePendingSet)
{
    varzo_test::Workspace w;
    ws::PendingAttachments pending;
    ws::transfer::AttachEvents events;
    write_file(w.outside / "a.txt", "a");
    ws::Drops drops;
    drops.replace({(w.outside / "a.txt").string()});
    auto check = ws::transfer::attach_dropped(w.vault, drops, pending, {(w.outside / "a.txt").string()});
    ASSERT_TRUE(check);
    EXPECT_EQ((*check)["count"], 1);
    // Checking again reads the pending set without using it up, so the count is still 1.
    auto again = ws::transfer::check_attachments(w.vault, pending);
    EXPECT_EQ((*again)["count"], 1);
    auto first = ws::transfer::attach_pending(w.vault, pending, ws::OnConflict::KeepBoth, events);
    EXPECT_EQ((*first)["copied"], Json::array({"Attachments/a.txt"}));
    // The first attach took the set, so a repeat finds nothing and answers with empty lists rather
    // than an error.
    auto second = ws::transfer::attach_pending(w.vault, pending, ws::OnConflict::KeepBoth, events);
    EXPECT_EQ(second->dump(), R"({"copied":[],"skipped":[]})");

    pending.replace({w.outside / "a.txt"});
    // Cancel uses up the set as well, so a later attach cannot pick up the cancelled files.
    ASSERT_TRUE(ws::transfer::attach_pending(w.vault, pending, ws::OnConflict::Cancel, events));
    EXPECT_EQ(pending.size(), 0u);
}

TEST(Attachments, ConflictChoiceNames)
{
    EXPECT_EQ(ws::parse_on_conflict("keepBoth"), ws::OnConflict::KeepBoth);
    EXPECT_EQ(ws::parse_on_conflict("useExisting"), ws::OnConflict::UseExisting);
    // Choice names are matched with their exact case; an unknown spelling gives no value instead
    // of a default.
    EXPECT_EQ(ws::parse_on_conflict("Replace"), std::nullopt);
}

}
