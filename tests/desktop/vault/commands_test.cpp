/*
 * Runs the vault commands against a real folder tree in a scratch directory, with the folder
 * dialog and the file manager replaced by fakes. A test prepares a Vault, queues the folders the
 * dialog should return, calls commands on the shared VaultState, and then looks at the answer, the
 * state in memory and the config file on disk. Picking and acting are separate steps: a pick
 * command stores the chosen folder in the state, and a later command uses it. Refusals come back
 * as short codes, while a cancelled dialog is a successful null.
 */
#include "desktop/vault/commands.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace app_lib::desktop::vault {
namespace {
using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;
using nlohmann::json;
using varzo_test::read_file;
using varzo_test::TempDir;
using varzo_test::write_file;

// Gives out queued answers in order and notes where each dialog was asked to start. A test must
// queue one answer per pick, because front() on an empty deque is undefined behaviour. An empty
// optional stands for a cancelled dialog, an unexpected value for a failed one.
class FakeDialog : public os::FolderDialog {
public:
    std::deque<std::expected<std::optional<fs::path>, std::string>> answers;
    std::vector<fs::path> starts;
    auto pick_folder(const fs::path& start) -> std::expected<std::optional<fs::path>, std::string> override
    {
        starts.push_back(start);
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Succeeds every time and logs the call, so a test can see both what was opened and that refused
// requests never got this far.
class FakeOpener : public os::Opener {
public:
    std::vector<std::string> calls;
    auto reveal(const fs::path& item) -> std::expected<void, std::string> override
    {
        calls.push_back("reveal " + item.native());
        return {};
    }
    auto open_path(const std::string& path) -> std::expected<void, std::string> override
    {
        calls.push_back("open " + path);
        return {};
    }
};

// Wiki and Sources sit side by side in one folder, and the state starts with no open workspace and
// an empty recent list. `state` comes last because its initialiser reads the paths above it.
struct Vault {
    TempDir dir;
    fs::path folder = dir / "Varzo";
    fs::path wiki = folder / "Wiki";
    fs::path sources = folder / "Sources";
    fs::path config = dir / "data" / "desktop.json";
    VaultState state {config, VaultConfig {wiki.native(), sources.native(), std::nullopt, {}, std::nullopt}};

    Vault()
    {
        fs::create_directories(wiki);
        fs::create_directories(sources);
    }
    // Creates the folder if needed and returns its path, so calling it twice with one name is
    // harmless.
    fs::path ws(const std::string& name) const
    {
        fs::create_directories(sources / name);
        return sources / name;
    }
    // Changes the list in memory only. The lock is a temporary that ends with the statement, so
    // the command called next can take it.
    void recent(std::vector<std::string> entries) { state.lock()->config.recent = std::move(entries); }
    // Reads the file back from disk, so a change that was never saved is noticed. value() throws
    // if the config could not be read.
    VaultConfig saved() const { return read_config(config).value(); }
};

// A success is turned into visible "<ok ...>" text, so a test that expected a refusal fails with
// the actual answer in its message.
std::string err(const Answer& a)
{
    return a ? "<ok " + a->dump() + ">" : a.error();
}

TEST(VaultCommands, StatusRecords)
{
    Vault v;
    // Compared as text against an ordered literal: the keys come in their fixed order.
    EXPECT_EQ(vault_status(v.state)->dump(),
        ojson({{"folder", v.folder.native()}, {"wikiRoot", v.wiki.native()}, {"sourcesRoot", v.sources.native()},
                  {"workspace", nullptr}, {"workspacePath", nullptr}})
            .dump());
    // A bare name stands for a folder under the sources root; the status shows both the name and
    // the resolved path.
    v.state.lock()->config.workspace = "Notes";
    const auto s = *vault_status(v.state);
    EXPECT_EQ(s["workspace"], "Notes");
    EXPECT_EQ(s["workspacePath"], (v.sources / "Notes").native());
}

TEST(VaultCommands, OpenWorkspaceMatchesStoredEntry)
{
    Vault v;
    const fs::path work = v.dir / "Users" / "a" / "work";
    fs::create_directories(work);
    const std::string stored = work.native();
    std::string asked = stored;
    // 13 is the length of "/Users/a/work". The request now differs from the stored entry in letter
    // case and by a trailing slash, and must still match it.
    asked.replace(asked.find("/Users/a/work"), 13, "/users/A/Work/");
    v.recent({(v.ws("x")).native(), stored});
    auto s = open_workspace({asked}, v.state);
    ASSERT_TRUE(s) << s.error();
    // The stored spelling wins over the one asked for, in the answer as well as in the saved file.
    // The entry also moves from second place to the front.
    EXPECT_EQ((*s)["workspacePath"], stored);
    EXPECT_EQ(v.saved().recent.front(), stored);
    EXPECT_EQ(v.saved().workspace, stored);
    EXPECT_EQ(err(open_workspace({(v.sources / "other").native()}, v.state)), "unknown");
}

TEST(VaultCommands, OpenRefusalsAndRecentLimit)
{
    Vault v;
    // Both paths are in the list, so the refusals below come from the later tests: one is the wiki
    // folder itself, the other does not exist on disk.
    v.recent({v.wiki.native(), (v.sources / "gone").native()});
    EXPECT_EQ(err(open_workspace({v.wiki.native()}, v.state)), "wiki");
    EXPECT_EQ(err(open_workspace({(v.sources / "gone").native()}, v.state)), "missing");
    // The open workspace itself is "unknown" when it is not in the list.
    v.state.lock()->config.workspace = v.ws("cur").native();
    EXPECT_EQ(err(open_workspace({v.ws("cur").native()}, v.state)), "unknown");

    // With the two entries from above, 13 creations would make 15. The list keeps the newest 12,
    // so w12 is first, w1 last, and w0 has dropped out with the old ones.
    for (int i = 0; i < 13; ++i) {
        ASSERT_TRUE(create_workspace({"w" + std::to_string(i), false}, v.state));
    }
    const auto recent = v.saved().recent;
    ASSERT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent.front(), (v.sources / "w12").native());
    EXPECT_EQ(recent.back(), (v.sources / "w1").native());
}

TEST(VaultCommands, CreateWorkspaceNames)
{
    Vault v;
    // A plain file, not a folder, is enough to make the name count as taken.
    write_file(v.sources / "taken", "");
    struct Case {
        std::string name;
        std::string answer;
    };
    // The limit is 100 characters, so 101 is the first length refused. In the U+0085 case the
    // literal is split because a "b" directly after \x85 would be read as another hex digit.
    const Case cases[] = {
        {std::string(101, 'x'), "tooLong"},
        {"a/b", "invalid"},
        {".x", "invalid"},
        {"x.", "invalid"},
        {"a\tb", "invalid"},
        {"a\xC2\x85"
         "b",
            "invalid"}, // U+0085
        {"a:b", "invalid"},
        {"   ", "empty"},
        {"taken", "exists"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(create_workspace({c.name, false}, v.state)), c.answer) << c.name;
    }
    EXPECT_EQ(check_workspace_name(std::string(100, 'x')), std::string(100, 'x'));
    // 100 characters of three bytes each are within the limit.
    std::string wide;
    // 300 bytes in total, so a limit that counted bytes would refuse this name.
    for (int i = 0; i < 100; ++i) {
        wide += "\xE6\x97\xA5";
    }
    EXPECT_TRUE(check_workspace_name(wide));

    // U+3000 is the wide space used in East Asian text. It is trimmed from the ends along with the
    // ordinary space and the tab, leaving "Plans".
    auto s = create_workspace({"\u3000 Plans \t", false}, v.state);
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(fs::is_directory(v.sources / "Plans"));
    EXPECT_EQ((*s)["workspace"], "Plans");
    EXPECT_EQ(v.saved().recent.front(), (v.sources / "Plans").native());
}

TEST(VaultCommands, CreateInPickedLocation)
{
    Vault v;
    FakeDialog dialog;
    // The flag asks for the picked location instead of the sources root, and nothing has been
    // picked yet.
    EXPECT_EQ(err(create_workspace({"A", true}, v.state)), "notPicked");
    const fs::path place = v.dir / "Elsewhere";
    fs::create_directories(place);
    dialog.answers.push_back(std::optional(place));
    EXPECT_EQ(*pick_workspace_location(v.state, dialog), place.native());
    EXPECT_EQ(dialog.starts, std::vector<fs::path> {v.sources});
    ASSERT_TRUE(create_workspace({"A", true}, v.state));
    // Creating a workspace does not use up the location, so a second one can follow without
    // another dialog.
    ASSERT_TRUE(create_workspace({"B", true}, v.state));
    EXPECT_TRUE(fs::is_directory(place / "A"));
    EXPECT_TRUE(fs::is_directory(place / "B"));
    // Cancelled: null, the earlier pick stays.
    dialog.answers.push_back(std::optional<fs::path>());
    // Cancelling is a successful answer holding null, not an error.
    EXPECT_EQ(*pick_workspace_location(v.state, dialog), nullptr);
    EXPECT_EQ(v.state.lock()->picked_location, place);
    dialog.answers.push_back(std::unexpected(std::string("not a local path")));
    EXPECT_EQ(err(pick_workspace_location(v.state, dialog)), "not a local path");
    // A name that is not UTF-8 is answered as text, and the pick is kept as it is.
    const fs::path odd = v.dir / "odd\xff";
    dialog.answers.push_back(std::optional(odd));
    EXPECT_EQ(*pick_workspace_location(v.state, dialog), (v.dir / "odd\xEF\xBF\xBD").native());
    EXPECT_EQ(v.state.lock()->picked_location, odd);
}

TEST(VaultCommands, OpenPickedIsUsedUp)
{
    Vault v;
    FakeDialog dialog;
    dialog.answers.push_back(std::optional(v.ws("P")));
    ASSERT_TRUE(pick_workspace_folder(v.state, dialog));
    ASSERT_TRUE(open_picked_workspace(v.state));
    // Unlike the location for new workspaces, a picked workspace can be opened once only.
    EXPECT_EQ(err(open_picked_workspace(v.state)), "notPicked");
    dialog.answers.push_back(std::optional(v.wiki));
    ASSERT_TRUE(pick_workspace_folder(v.state, dialog));
    EXPECT_EQ(err(open_picked_workspace(v.state)), "wiki");
    // The refused attempt used up the pick as well, so the answer changes from "wiki" to
    // "notPicked".
    EXPECT_EQ(err(open_picked_workspace(v.state)), "notPicked");
}

TEST(VaultCommands, CloseForgetList)
{
    Vault v;
    ASSERT_TRUE(create_workspace({"one", false}, v.state));
    ASSERT_TRUE(create_workspace({"two", false}, v.state));
    // Forgetting the open workspace leaves it open.
    EXPECT_EQ(*forget_workspace({(v.sources / "TWO/").native()}, v.state), nullptr);
    EXPECT_EQ((*vault_status(v.state))["workspace"], "two");
    EXPECT_EQ(v.saved().recent, std::vector<std::string> {(v.sources / "one").native()});
    // A workspace whose folder has gone stays in the list and is reported with exists set to
    // false.
    fs::remove(v.sources / "one");
    const auto list = *list_recent_workspaces(v.state);
    EXPECT_EQ(list.dump(),
        ojson::array({{{"name", "one"}, {"path", (v.sources / "one").native()}, {"exists", false}}}).dump());
    EXPECT_EQ(*close_workspace(v.state), nullptr);
    EXPECT_EQ(v.saved().workspace, std::nullopt);
    // Closing clears the open workspace but leaves the recent list alone.
    EXPECT_EQ(v.saved().recent.size(), 1u);
}

TEST(VaultCommands, SaveFailureKeepsChangeInMemory)
{
    Vault v;
    // The config path is about to become a directory, so writing the file fails with the system's
    // error 21 on Linux.
    v.state.lock()->config_path = v.dir / "no-such" / "dir";
    fs::create_directories(v.dir / "no-such" / "dir"); // a folder where the file should be
    v.ws("x");
    auto r = create_workspace({"y", false}, v.state);
    EXPECT_EQ(err(r), "Is a directory (os error 21)");
    // The new workspace is already open in memory when the save fails, so the caller gets an error
    // although the change is in effect for this run.
    EXPECT_EQ(v.state.lock()->config.workspace, (v.sources / "y").native());
}

TEST(VaultCommands, PickAndRelocate)
{
    Vault v;
    FakeDialog dialog;
    int restarts = 0;
    const auto restart = [&] { ++restarts; };
    EXPECT_EQ(err(relocate_vault(v.state, restart)), "notPicked");

    // Each refusal gets its own pick: the current vault itself, a folder inside its wiki, then one
    // whose Wiki already holds a file.
    dialog.answers.push_back(std::optional(v.folder));
    ASSERT_TRUE(pick_vault_folder(v.state, dialog));
    EXPECT_EQ(dialog.starts.back(), v.folder);
    EXPECT_EQ(err(relocate_vault(v.state, restart)), "same");

    // This folder was never created. The pick accepts it, and it is refused only when the move is
    // asked for.
    dialog.answers.push_back(std::optional(v.wiki / "inner"));
    ASSERT_TRUE(pick_vault_folder(v.state, dialog));
    EXPECT_EQ(err(relocate_vault(v.state, restart)), "nested");

    const fs::path full = v.dir / "Full";
    fs::create_directories(full / "Wiki");
    write_file(full / "Wiki" / "x.md", "x");
    dialog.answers.push_back(std::optional(full));
    ASSERT_TRUE(pick_vault_folder(v.state, dialog));
    EXPECT_EQ(err(relocate_vault(v.state, restart)), "notEmpty");

    const fs::path fresh = v.dir / "Fresh";
    // Existing Wiki and Sources folders are no obstacle as long as they are empty.
    fs::create_directories(fresh / "Wiki");
    fs::create_directories(fresh / "Sources");
    dialog.answers.push_back(std::optional(fresh));
    auto status = pick_vault_folder(v.state, dialog);
    ASSERT_TRUE(status);
    // The pick answers with the status the new vault would have. Nothing has moved yet, and no
    // workspace is open in it.
    EXPECT_EQ(status->dump(),
        ojson({{"folder", fresh.native()}, {"wikiRoot", (fresh / "Wiki").native()},
                  {"sourcesRoot", (fresh / "Sources").native()}, {"workspace", nullptr}, {"workspacePath", nullptr}})
            .dump());
    // Cancelled: the earlier pick is still used.
    dialog.answers.push_back(std::optional<fs::path>());
    EXPECT_EQ(*pick_vault_folder(v.state, dialog), nullptr);
    // None of the refusals or picks above may have triggered a restart.
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(*relocate_vault(v.state, restart), nullptr);
    EXPECT_EQ(restarts, 1);
    const auto saved = v.saved();
    EXPECT_EQ(saved.wiki_root, (fresh / "Wiki").native());
    // The config already names the new roots, and the old ones are noted as the place the files
    // still have to be moved from.
    EXPECT_EQ(saved.pending_move_from, (VaultRoots {v.wiki.native(), v.sources.native()}));
}

TEST(VaultCommands, PickVaultFolderStartsAtParentWhenMissing)
{
    Vault v;
    FakeDialog dialog;
    // The vault folder "gone" does not exist, so the dialog has to start one level up, in the
    // scratch directory.
    v.state.lock()->config.wiki_root = (v.dir / "gone" / "Wiki").native();
    dialog.answers.push_back(std::optional<fs::path>());
    // This passes although the dialog is cancelled, because null is a successful answer.
    ASSERT_TRUE(pick_vault_folder(v.state, dialog));
    EXPECT_EQ(dialog.starts.back(), v.dir.path());
}

TEST(VaultCommands, RevealAndOpenFolders)
{
    Vault v;
    FakeOpener opener;
    fs::create_directories(v.folder / "Varzo Archive" / "2024-01-01");
    write_file(v.folder / "Varzo Archive" / "file", "");
    // The last name gives its length explicitly; without it the string would stop at the zero byte
    // and become the valid name "a".
    for (const std::string& bad : std::vector<std::string> {"", ".", "..", "a/b", "a\\b", std::string("a\0b", 3)}) {
        EXPECT_EQ(err(reveal_kept_copy({bad}, v.state, opener)), "badName") << bad;
    }
    // The entry exists but is a file, and a kept copy has to be a folder.
    EXPECT_EQ(err(reveal_kept_copy({"file"}, v.state, opener)), "notFound");
    EXPECT_EQ(*reveal_kept_copy({"2024-01-01"}, v.state, opener), nullptr);

    // Folder names are matched exactly: "Wiki" is unknown while "wiki" below is accepted.
    EXPECT_EQ(err(open_vault_folder({"Wiki"}, v.state, opener)), "unknown vault folder: Wiki");
    EXPECT_EQ(err(open_vault_folder({"workspace"}, v.state, opener)), "noWorkspace");
    ASSERT_TRUE(open_vault_folder({"wiki"}, v.state, opener));
    ASSERT_TRUE(open_vault_folder({"sources"}, v.state, opener));
    // Three calls in all, so none of the refused requests reached the opener.
    EXPECT_EQ(opener.calls,
        (std::vector<std::string> {"reveal " + (v.folder / "Varzo Archive" / "2024-01-01").native(),
            "open " + v.wiki.native(), "open " + v.sources.native()}));
}

TEST(VaultCommands, KnownWorkspaces)
{
    Vault v;
    auto lock = v.state.lock();
    lock->config.workspace = "A";
    lock->config.recent = {(v.sources / "a").native(), "B", "/x/B/"};
    // The open workspace comes first and bare names are resolved under the sources root. "a" is
    // dropped as a repeat of "A" in another letter case, while "/x/B/" is a different folder from
    // the "B" under the sources and keeps its trailing slash.
    EXPECT_EQ(known_workspaces(*lock),
        (std::vector<std::string> {(v.sources / "A").native(), (v.sources / "B").native(), "/x/B/"}));
}

}
}
