/*
 * Drives the commands that create, rename, move, delete and reveal workspace entries, comparing a
 * short text form of each answer and then the files on disk. The calls within a test share one
 * workspace and often build on earlier ones, so their order matters. Fakes stand in for the system
 * trash and the file manager and record the paths they are handed. The real trash is tried in a
 * child process with its own environment.
 */
#include "desktop/workspace/entries.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/workspace/file_commands.hpp"
#include "fixture.hpp"

// POSIX leaves this declaration to the program. The trash test copies the list to build its
// child's environment.
extern char** environ;

namespace app_lib::desktop::workspace {
namespace {
namespace fs = std::filesystem;
using testing_fixture::Ws;
using varzo_test::read_file;

std::string result(const Answer& a)
{
    // Text answers get the prefix "= ", so an entry called "exists" cannot be mistaken for the
    // error code of that name. Other values are dumped as JSON, which makes an empty success read
    // "null", and errors appear as the bare code.
    return a ? (a->is_string() ? "= " + a->get<std::string>() : a->dump()) : a.error();
}

TEST(CreateEntry, NamesKindsAndRefusals)
{
    Ws w;
    w.folder("docs");
    // The name is trimmed before ".md" is added, so "  Plan  " becomes docs/Plan.md. The next two
    // calls, with and without the extension, both arrive at that same file.
    EXPECT_EQ(result(create_workspace_note(w.state, "docs", "  Plan  ")), "= docs/Plan.md");
    EXPECT_EQ(read_file(w.root / "docs" / "Plan.md"), "");
    EXPECT_EQ(result(create_workspace_note(w.state, "docs", "Plan")), "exists");
    EXPECT_EQ(result(create_workspace_note(w.state, "docs", "Plan.md")), "exists");
    // The extension is recognised in any case, otherwise this would become Shout.MD.md.
    EXPECT_EQ(result(create_workspace_note(w.state, "", "Shout.MD")), "= Shout.MD");
    // The folder does not exist yet and the name is empty, so the reserved-folder check comes
    // ahead of both the "notFound" and the "empty" answers.
    EXPECT_EQ(result(create_workspace_note(w.state, "conversations", "")), "conversations");
    EXPECT_EQ(result(create_workspace_note(w.state, "docs", "a/b")), "invalid");
    EXPECT_EQ(result(create_workspace_note(w.state, "docs", "   ")), "empty");
    EXPECT_EQ(result(create_workspace_note(w.state, "docs", std::string(101, 'x'))), "tooLong");
    EXPECT_EQ(result(create_workspace_note(w.state, "missing", "x")), "notFound");
    EXPECT_EQ(result(create_workspace_note(w.state, "../", "x")), "outside");
    // Making the reserved folder itself at the root is allowed; it is creating a note inside it
    // that was refused above.
    EXPECT_EQ(result(create_workspace_folder(w.state, "", "conversations")), "= conversations");
    EXPECT_TRUE(fs::is_directory(w.root / "conversations"));
    EXPECT_EQ(result(create_workspace_folder(w.state, "docs/", "sub")), "= docs/sub");
    EXPECT_EQ(result(create_workspace_drawing(w.state, "", "Board")), "= Board.excalidraw");
    EXPECT_EQ(read_file(w.root / "Board.excalidraw"),
        R"({"type":"excalidraw","version":2,"source":"https://varzo.app","elements":[],"appState":{},"files":{}})");
    // A dangling link does not count as taken, and creation never writes through it.
    varzo_test::TempDir out;
    // The link leads out of the workspace to a file that does not exist. Opening it for writing
    // would create victim.md there.
    fs::create_symlink(out / "victim.md", w.root / "trap.md");
    EXPECT_EQ(result(create_workspace_note(w.state, "", "trap")), "= trap (1).md");
    EXPECT_FALSE(fs::exists(out / "victim.md"));
}

TEST(RenameEntry, Cases)
{
    Ws w;
    w.put("notes.md", "n");
    w.put("a.md", "a");
    w.put("b.md", "b");
    w.put("other.txt", "t");
    w.folder("docs");
    w.folder("old");
    w.put("conversations/c.md");
    // A file renamed without an extension keeps its old one: notes.md with "Report" gives
    // Report.md.
    EXPECT_EQ(result(rename_workspace_entry(w.state, "notes.md", "Report")), "= Report.md");
    EXPECT_EQ(read_file(w.root / "Report.md"), "n");
    // A typed extension wins over the old one, so other.txt aims at the Report.md made above and
    // is refused.
    EXPECT_EQ(result(rename_workspace_entry(w.state, "other.txt", "Report.md")), "exists");
    EXPECT_EQ(result(rename_workspace_entry(w.state, "other.txt", "Plain.txt")), "= Plain.txt");
    EXPECT_EQ(result(rename_workspace_entry(w.state, "docs", "papers")), "= papers");
    EXPECT_EQ(
        result(rename_workspace_entry(w.state, "papers/", "v2.final")), "= v2.final"); // a folder keeps the name given
    EXPECT_EQ(result(rename_workspace_entry(w.state, "a.md", "b.md")), "exists");
    EXPECT_EQ(read_file(w.root / "b.md"), "b");
    // The reserved name is compared without regard to case, so a folder cannot take it in another
    // spelling either.
    EXPECT_EQ(result(rename_workspace_entry(w.state, "old", "Conversations")), "conversations");
    EXPECT_EQ(result(rename_workspace_entry(w.state, "conversations/c.md", "d.md")), "conversations");
    // An empty path means the workspace root, which cannot be renamed and is treated as outside.
    EXPECT_EQ(result(rename_workspace_entry(w.state, "", "x")), "outside");
    EXPECT_EQ(result(rename_workspace_entry(w.state, "missing.md", "x")), "notFound");
    EXPECT_EQ(result(rename_workspace_entry(w.state, "a.md", "bad/name")), "invalid");
    // The target exists, but it is the entry itself, so this counts as success and not as
    // "exists".
    EXPECT_EQ(result(rename_workspace_entry(w.state, "a.md", "a.md")), "= a.md"); // onto itself
}

TEST(RenameEntry, NeverReplacesADanglingLinkOrAnEntryThatAppears)
{
    Ws w;
    w.put("a.md", "a");
    fs::create_symlink(w.root / "nowhere", w.root / "b.md");
    // The existence test follows links, so the dangling link looks free; the rename itself
    // must still not replace it.
    EXPECT_EQ(result(rename_workspace_entry(w.state, "a.md", "b.md")), "exists");
    // Both sides must be intact. A plain rename would have replaced the link and taken a.md away.
    EXPECT_TRUE(fs::is_symlink(w.root / "b.md"));
    EXPECT_EQ(read_file(w.root / "a.md"), "a");
}

TEST(MoveEntry, Cases)
{
    Ws w;
    w.put("x.md", "x");
    w.put("a/b/keep.md");
    w.put("dest/y.md", "old");
    w.put("y.md", "new");
    w.put("file.md");
    // This occupies the name z.md in dest with a link to nothing, which an existence test that
    // follows links would miss.
    fs::create_symlink(w.root / "nowhere", w.root / "dest" / "z.md");
    w.put("z.md", "z");
    // Moving an entry to the folder it is already in succeeds and changes nothing, rather than
    // clashing with itself.
    EXPECT_EQ(result(move_workspace_entry(w.state, "x.md", "")), "= x.md");
    // A folder cannot go into its own subtree or into itself; the move would cut it off from the
    // tree.
    EXPECT_EQ(result(move_workspace_entry(w.state, "a", "a/b")), "invalid");
    EXPECT_EQ(result(move_workspace_entry(w.state, "a", "a")), "invalid");
    // A destination that is a file gets the same answer as one that is missing.
    EXPECT_EQ(result(move_workspace_entry(w.state, "x.md", "file.md")), "notFound");
    EXPECT_EQ(result(move_workspace_entry(w.state, "x.md", "conversations")), "conversations");
    EXPECT_EQ(result(move_workspace_entry(w.state, "y.md", "dest")), "exists");
    EXPECT_EQ(read_file(w.root / "dest" / "y.md"), "old");
    EXPECT_EQ(result(move_workspace_entry(w.state, "z.md", "dest")), "exists"); // the dangling link stays
    EXPECT_EQ(result(move_workspace_entry(w.state, "x.md", "dest/")), "= dest/x.md");
    EXPECT_EQ(read_file(w.root / "dest" / "x.md"), "x");
    // The folder moves with its contents, which also shows that the refused moves above left a/b
    // in place.
    EXPECT_EQ(result(move_workspace_entry(w.state, "a/b", "")), "= b");
    EXPECT_TRUE(fs::exists(w.root / "b" / "keep.md"));
}

// Returns whatever the test last put in next and notes the path. It touches nothing on disk, so a
// file that disappears was removed by the command itself.
class FakeTrash final : public os::Trash {
public:
    os::TrashResult next;
    // Stays empty while the command refuses an entry before turning to the trash.
    std::vector<fs::path> asked;
    os::TrashResult move_to_trash(const fs::path& entry) override
    {
        asked.push_back(entry);
        return next;
    }
};

// Runs fn with standard error sent to a file; answers what was written.
template <class F> std::string capture_stderr(F&& fn)
{
    varzo_test::TempDir dir;
    const auto file = dir / "stderr";
    // Text buffered earlier must go out before the switch, or it would end up in the captured
    // file.
    std::fflush(stderr);
    // Keeps the original descriptor so it can be put back. Switching at descriptor level also
    // catches output that does not pass through stdio.
    const int saved = ::dup(2);
    FILE* f = std::fopen(file.c_str(), "w");
    ::dup2(::fileno(f), 2);
    fn();
    // Flushed while descriptor 2 still points at the file; later, the text from fn would reach the
    // real standard error instead.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);
    return read_file(file);
}

TEST(DeleteEntry, OutcomesAndTheFailureLine)
{
    Ws w;
    w.put("a.md");
    w.put("dir/x.md");
    FakeTrash trash;
    EXPECT_EQ(result(delete_workspace_entry(w.state, trash, "")), "outside");
    EXPECT_EQ(result(delete_workspace_entry(w.state, trash, "missing.md")), "notFound");
    // Existence is tested before the reserved folder here: the same path answers "notFound" now
    // and "conversations" once the file is there.
    EXPECT_EQ(result(delete_workspace_entry(w.state, trash, "conversations/x")), "notFound");
    w.put("conversations/x");
    EXPECT_EQ(result(delete_workspace_entry(w.state, trash, "conversations/x")), "conversations");
    EXPECT_TRUE(trash.asked.empty());

    trash.next = {os::TrashOutcome::Moved, {}};
    EXPECT_EQ(result(delete_workspace_entry(w.state, trash, "a.md")), "= trash");
    ASSERT_EQ(trash.asked.size(), 1U);
    EXPECT_EQ(trash.asked[0], w.root / "a.md");

    trash.next = {os::TrashOutcome::Failed, "Unable to find or create trash directory"};
    std::string answer;
    // The caller gets just the code, while the system's reason goes to standard error with the
    // relative path. The entry has to survive the failure.
    const auto err = capture_stderr([&] { answer = result(delete_workspace_entry(w.state, trash, "dir/x.md")); });
    EXPECT_EQ(answer, "trashFailed");
    EXPECT_EQ(err, "[workspace] could not move dir/x.md to the trash: Unable to find or create trash directory\n");
    EXPECT_TRUE(fs::exists(w.root / "dir" / "x.md"));

    // Unlike a failed move, having no trash makes the command delete for good. It does so
    // recursively, as dir still holds the x.md left by the failed attempt.
    trash.next = {os::TrashOutcome::NoTrash, {}};
    EXPECT_EQ(result(delete_workspace_entry(w.state, trash, "dir")), "= permanent");
    EXPECT_FALSE(fs::exists(w.root / "dir"));
}

// The real GIO trash with XDG_DATA_HOME pointing at a test folder. GLib reads that variable
// once per process, so the work happens in a child run of this binary.
TEST(DeleteEntry, DISABLED_GioTrashChild)
{
    const char* root = std::getenv("VARZO_TRASH_ROOT");
    ASSERT_NE(root, nullptr);
    // These paths must repeat the layout of the Ws fixture, since the parent test has put its
    // files there.
    vault::VaultState state {fs::path(root) / "desktop.json",
        vault::VaultConfig {
            (fs::path(root) / "Wiki").native(), (fs::path(root) / "Sources").native(), "ws", {}, std::nullopt}};
    auto trash = os::native_trash();
    EXPECT_EQ(result(delete_workspace_entry(state, *trash, "doc.md")), "= trash");
    EXPECT_EQ(result(delete_workspace_entry(state, *trash, "link.md")), "= trash");
}

TEST(DeleteEntry, GioTrashMovesIntoTheUsersTrash)
{
    Ws w;
    w.put("doc.md", "d");
    w.put("target.md", "t");
    fs::create_symlink(w.root / "target.md", w.root / "link.md");
    const fs::path data = w.dir / "xdg-data";
    fs::create_directories(data);
    // On Linux this link names the running binary, so the child is the same test program.
    const std::string self = fs::read_symlink("/proc/self/exe");
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        // An inherited value is dropped first. With the name present twice, it would be up to the
        // lookup which one counts.
        if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) {
            env_text.emplace_back(*e);
        }
    }
    env_text.push_back("XDG_DATA_HOME=" + data.native());
    env_text.push_back("VARZO_TRASH_ROOT=" + w.dir.path().native());
    std::vector<char*> env;
    // Pointers are taken after the last string is added, because growing env_text could move the
    // strings and leave earlier pointers dangling. The list must end with a null pointer.
    for (auto& s : env_text) {
        env.push_back(s.data());
    }
    env.push_back(nullptr);
    std::string filter = "--gtest_filter=DeleteEntry.DISABLED_GioTrashChild";
    // The filter alone would not run the child test, as its DISABLED_ prefix keeps it out unless
    // this flag is given.
    std::string also = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), also.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells a normal exit from death by a signal, for which the exit status below has no meaning.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(w.root / "doc.md"));
    // The trash keeps the file under files and its record under info, so both are checked; they
    // show that the child really did the work.
    EXPECT_EQ(read_file(data / "Trash" / "files" / "doc.md"), "d");
    EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "doc.md.trashinfo"));
    EXPECT_TRUE(fs::is_symlink(data / "Trash" / "files" / "link.md")); // the link itself
    EXPECT_EQ(read_file(w.root / "target.md"), "t");
}

// Notes the revealed paths and reports success without starting a file manager.
class FakeOpener final : public os::Opener {
public:
    std::vector<fs::path> shown;
    auto reveal(const fs::path& item) -> std::expected<void, std::string> override
    {
        shown.push_back(item);
        return {};
    }
    auto open_path(const std::string&) -> std::expected<void, std::string> override { return {}; }
};

TEST(RevealEntry, RootReservedAndWikiEntries)
{
    Ws w;
    w.put("conversations/chat.md");
    fs::create_directories(w.dir / "Wiki" / "tree");
    varzo_test::write_file(w.dir / "Wiki" / "tree" / "page.md", "p");
    FakeOpener opener;
    EXPECT_EQ(result(reveal_workspace_entry(w.state, opener, "")), "null");
    // Revealing changes nothing, so entries in the reserved folder are allowed here, unlike in
    // rename and delete.
    EXPECT_EQ(result(reveal_workspace_entry(w.state, opener, "conversations/chat.md")), "null");
    EXPECT_EQ(result(reveal_workspace_entry(w.state, opener, "../x")), "outside");
    {
        // The braces release the lock before the next commands use the same state.
        auto lock = w.state.lock();
        lock->config.workspace.reset();
    }
    // Wiki entries do not depend on an open workspace, so this works after the workspace is closed
    // while the call after it fails.
    EXPECT_EQ(result(reveal_wiki_entry(w.state, opener, "tree/page.md")), "null");
    EXPECT_EQ(result(reveal_workspace_entry(w.state, opener, "")), "noWorkspace");
    // Revealed paths have their links resolved, and the temporary folder may itself lie behind a
    // link, so the expected paths are resolved too.
    const fs::path real = fs::canonical(w.dir.path());
    // Five calls were made; the two that were refused never reached the opener.
    ASSERT_EQ(opener.shown.size(), 3U);
    EXPECT_EQ(opener.shown[0], real / "Sources" / "ws");
    EXPECT_EQ(opener.shown[1], real / "Sources" / "ws" / "conversations" / "chat.md");
    EXPECT_EQ(opener.shown[2], real / "Wiki" / "tree" / "page.md");
}

}
}
