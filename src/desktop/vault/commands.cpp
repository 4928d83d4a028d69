/*
 * Carries out the vault commands that show, open, create and forget workspaces, choose folders and
 * relocate the vault, and lists them in a table that binds each to its name and arguments. They
 * share one VaultState and reach its data through vault.lock(). Folder choices take two steps: a
 * pick command stores the chosen folder in that state, and a later command acts on the stored
 * value instead of receiving a path. So open_picked_workspace, create_workspace with in_picked and
 * relocate_vault answer "notPicked" until the matching pick has been made. A success without data
 * answers JSON null, a failure a short code or a message.
 */
#include "desktop/vault/commands.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "desktop/vault/folders.hpp"
#include "framework/app.hpp"

namespace app_lib::desktop::vault {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kNotUtf8 = "path contains invalid UTF-8 characters";

// Paths that are not valid UTF-8 cannot be put into an answer.
std::expected<std::string, std::string> path_text(const fs::path& path)
{
    // Linux paths are plain bytes, while nlohmann's dump() by default throws on a string that is
    // not UTF-8, so such a path is refused before it enters an answer.
    if (!base::is_utf8(path.native())) {
        return std::unexpected(std::string(kNotUtf8));
    }
    return path.native();
}

Answer from(std::expected<nlohmann::ordered_json, std::string> r)
{
    if (!r) {
        return std::unexpected(r.error());
    }
    return *r;
}

// Ends the commands that only change the configuration: null once the data is saved, otherwise the
// error text of the save.
Answer saved(const VaultData& data)
{
    if (auto r = data.save(); !r) {
        return std::unexpected(r.error());
    }
    return nullptr;
}

enum class PickKind { Folder, Location };

Answer pick_into(VaultState& vault, os::FolderDialog& dialog, PickKind kind)
{
    // The lock is a temporary that ends with this statement. Held while the dialog is open, it
    // would block the other commands for as long as the user takes to choose.
    const fs::path start = vault.lock()->config.sources_root;
    auto picked = dialog.pick_folder(start);
    if (!picked) {
        return std::unexpected(picked.error());
    }
    // The dialog ended without a choice: the answer is null and an earlier pick stays as it was.
    if (!*picked) {
        return nullptr;
    }
    // Locked again to store the result. The two kinds have separate slots, so picking a location
    // for a new workspace does not replace a folder picked for opening.
    auto lock = vault.lock();
    (kind == PickKind::Folder ? lock->picked_folder : lock->picked_location) = **picked;
    return as_text(**picked);
}

}

Answer vault_status(VaultState& vault)
{
    return vault.lock()->status();
}

Answer list_recent_workspaces(VaultState& vault)
{
    auto lock = vault.lock();
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& entry : lock->config.recent) {
        const std::string path = lock->config.resolve(entry);
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["name"] = folder_name(path);
        item["path"] = path;
        // Looked up at each call, so a folder that has gone is still listed, marked as not
        // existing, and can be forgotten by its path.
        item["exists"] = is_folder(path);
        out.push_back(std::move(item));
    }
    return out;
}

// The given path only selects an entry of the recent list; the folder opened is the one resolved
// from the stored entry. A path that matches no entry answers "unknown".
Answer open_workspace(const PathArgs& args, VaultState& vault)
{
    auto lock = vault.lock();
    const auto& recent = lock->config.recent;
    const auto found =
        std::find_if(recent.begin(), recent.end(), [&](const std::string& e) { return same_path(e, args.path); });
    if (found == recent.end()) {
        return std::unexpected("unknown");
    }
    // Held in a string of its own because open_dir() is handed the same data that `found` points
    // into.
    const std::string folder = lock->config.resolve(*found);
    return from(open_dir(*lock, folder));
}

Answer close_workspace(VaultState& vault)
{
    auto lock = vault.lock();
    // Only the open workspace is cleared; the recent list keeps its entries, so it can be reopened
    // from there.
    lock->config.workspace.reset();
    return saved(*lock);
}

Answer forget_workspace(const PathArgs& args, VaultState& vault)
{
    auto lock = vault.lock();
    // Removes each entry that same_path() matches, so duplicates go together. No match is not an
    // error: the data is saved and the answer is null. The folder on disk and the open workspace
    // are left alone.
    std::erase_if(lock->config.recent, [&](const std::string& e) { return same_path(e, args.path); });
    return saved(*lock);
}

Answer create_workspace(const CreateWorkspaceArgs& args, VaultState& vault)
{
    // Checked before the lock is taken and before any path is built; the code below uses the name
    // the check returns, not the raw argument.
    auto name = check_workspace_name(args.name);
    if (!name) {
        return std::unexpected(name.error());
    }
    auto lock = vault.lock();
    fs::path parent;
    if (args.in_picked) {
        if (!lock->picked_location) {
            return std::unexpected("notPicked");
        }
        // The location is read but not cleared, unlike the folder in open_picked_workspace(), so
        // several workspaces can be created in one picked location.
        parent = *lock->picked_location;
    } else {
        parent = lock->config.sources_root;
    }
    const fs::path folder = parent / *name;
    // create_directories() reports no error for a directory that is already there, so without this
    // test an existing folder would be opened as if it were new.
    if (exists_meta(folder)) {
        return std::unexpected("exists");
    }
    std::error_code ec;
    // Creates missing parents too, so the sources folder need not exist before the first
    // workspace.
    fs::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(base::IoError::from(ec).display());
    }
    return from(open_dir(*lock, folder));
}

Answer open_picked_workspace(VaultState& vault)
{
    auto lock = vault.lock();
    // Takes the pick and empties the slot in one step, so a pick serves one attempt. A second call
    // without a new pick answers "notPicked", even if opening failed the first time.
    auto picked = std::exchange(lock->picked_folder, std::nullopt);
    if (!picked) {
        return std::unexpected("notPicked");
    }
    return from(open_dir(*lock, *picked));
}

Answer pick_workspace_folder(VaultState& vault, os::FolderDialog& dialog)
{
    return pick_into(vault, dialog, PickKind::Folder);
}

Answer pick_workspace_location(VaultState& vault, os::FolderDialog& dialog)
{
    return pick_into(vault, dialog, PickKind::Location);
}

Answer pick_vault_folder(VaultState& vault, os::FolderDialog& dialog)
{
    fs::path start = vault_folder(vault.lock()->config.wiki_root);
    // When the vault folder does not exist yet, the dialog starts one level up.
    if (!exists_meta(start) && has_parent(start)) {
        start = start.parent_path();
    }
    auto picked = dialog.pick_folder(start);
    if (!picked) {
        return std::unexpected(picked.error());
    }
    if (!*picked) {
        return nullptr;
    }
    const fs::path chosen = **picked;
    // The two roots are fixed subfolders of the choice: for /data/notes they are /data/notes/Wiki
    // and /data/notes/Sources.
    const VaultRoots roots {as_text(chosen / "Wiki"), as_text(chosen / "Sources")};
    auto lock = vault.lock();
    lock->picked_roots = roots;
    auto folder = path_text(chosen);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    // The status is that of the current vault, but its roots are replaced by the proposed ones so
    // that the caller can show them for confirmation. The configuration itself stays unchanged
    // until relocate_vault().
    auto status = lock->status();
    status["folder"] = *folder;
    status["wikiRoot"] = roots.wiki_root;
    status["sourcesRoot"] = roots.sources_root;
    return status;
}

// Records the move and restarts; no file is moved here. The block ends the lock before the restart
// hook runs, so the hook is not called with the vault locked.
Answer relocate_vault(VaultState& vault, const std::function<void()>& restart)
{
    {
        auto lock = vault.lock();
        // Copied before the roots are overwritten below, because the old ones are needed for
        // pending_move_from.
        const VaultRoots current = lock->config.roots();
        if (!lock->picked_roots) {
            return std::unexpected("notPicked");
        }
        const VaultRoots target = *lock->picked_roots;
        if (auto problem = relocation_problem(current, target)) {
            return std::unexpected(std::string(code(*problem)));
        }
        lock->config.wiki_root = target.wiki_root;
        lock->config.sources_root = target.sources_root;
        // The old roots are saved together with the new ones; without them the next start could
        // not tell where the files still are.
        lock->config.pending_move_from = current;
        // A failed save returns before the restart, which would otherwise begin without the
        // recorded move.
        if (auto r = lock->save(); !r) {
            return std::unexpected(r.error());
        }
    }
    if (restart) {
        restart();
    }
    return nullptr;
}

Answer reveal_kept_copy(const NameArgs& args, VaultState& vault, os::Opener& opener)
{
    const fs::path wiki_root = vault.lock()->config.wiki_root;
    // The name has to be a single path component. "../x" would climb out of the archive folder,
    // and joining an absolute name such as "/x" would replace the folder altogether. The explicit
    // length 3 is needed because a view built from the literal alone would stop at its NUL.
    const std::string& name = args.name;
    // NUL is refused too: it would cut the path at the system call.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        return std::unexpected("badName");
    }
    const fs::path copy = archive_folder(wiki_root) / name;
    if (!is_folder(copy)) {
        return std::unexpected("notFound");
    }
    if (auto r = opener.reveal(copy); !r) {
        return std::unexpected(r.error());
    }
    return nullptr;
}

// The caller names one of three folders by keyword and does not send a path. The folder is copied
// inside the block, so the lock is released before the opener is called.
Answer open_vault_folder(const WhichArgs& args, VaultState& vault, os::Opener& opener)
{
    std::string folder;
    {
        auto lock = vault.lock();
        if (args.which == "wiki") {
            folder = lock->config.wiki_root;
        } else if (args.which == "sources") {
            folder = lock->config.sources_root;
        } else if (args.which == "workspace") {
            // The only one of the three that can be absent, hence its own code.
            if (!lock->config.workspace) {
                return std::unexpected("noWorkspace");
            }
            folder = lock->config.resolve(*lock->config.workspace);
        } else {
            return std::unexpected("unknown vault folder: " + args.which);
        }
    }
    if (auto r = opener.open_path(folder); !r) {
        return std::unexpected(r.error());
    }
    return nullptr;
}

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Moves the strings out of `pairs`, first as tree and second as id, so the caller must not read
// the pairs afterwards.
std::vector<PageKey> page_keys(Pairs& pairs)
{
    std::vector<PageKey> keys;
    keys.reserve(pairs.size());
    for (auto& [tree, id] : pairs)
        keys.push_back({std::move(tree), std::move(id)});
    return keys;
}

// Like page_keys(), this empties the strings it is given; the order here is folder, then name.
std::vector<RestoreTemp> restore_temps(Pairs& pairs)
{
    std::vector<RestoreTemp> temps;
    temps.reserve(pairs.size());
    for (auto& [folder, name] : pairs)
        temps.push_back({std::move(folder), std::move(name)});
    return temps;
}

}

// Commands that show a folder dialog or work on page and restore files are registered with
// `waits`, the others with `ui`; a new one has to choose between them. The arguments in def() are
// matched by position to the parameters of the function in to(), and the lambdas pack loose
// arguments into the structs the functions take.
std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using os::FolderDialog;
    using os::Opener;
    return {
        def("close_workspace", ui, state<VaultState>("vault")).to(close_workspace),
        def("create_workspace", ui, state<VaultState>("vault"), arg<Text>("name"), arg<bool>("inPicked"))
            .to([](VaultState& v, Text name, bool in_picked) {
                return create_workspace({std::move(name), in_picked}, v);
            }),
        def("forget_workspace", ui, state<VaultState>("vault"), arg<Text>("path")).to([](VaultState& v, Text path) {
            return forget_workspace({std::move(path)}, v);
        }),
        def("list_recent_workspaces", ui, state<VaultState>("vault")).to(list_recent_workspaces),
        def("open_picked_workspace", ui, state<VaultState>("vault")).to(open_picked_workspace),
        def("open_vault_folder", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("which"))
            .to([](VaultState& v, Opener& o, Text which) { return open_vault_folder({std::move(which)}, v, o); }),
        def("open_workspace", ui, state<VaultState>("vault"), arg<Text>("path")).to([](VaultState& v, Text path) {
            return open_workspace({std::move(path)}, v);
        }),
        def("pick_vault_folder", waits, state<VaultState>("vault"), state<FolderDialog>("dialog"))
            .to(pick_vault_folder),
        def("pick_workspace_folder", waits, state<VaultState>("vault"), state<FolderDialog>("dialog"))
            .to(pick_workspace_folder),
        def("pick_workspace_location", waits, state<VaultState>("vault"), state<FolderDialog>("dialog"))
            .to(pick_workspace_location),
        def("relocate_vault", ui, state<VaultState>("vault"), state<App>("app")).to([](VaultState& v, App& app) {
            // The reference to `app` is used only during this call, so capturing it does not
            // extend its use beyond the command.
            return relocate_vault(v, [&app] { app.restart(); });
        }),
        def("reveal_kept_copy", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("name"))
            .to([](VaultState& v, Opener& o, Text name) { return reveal_kept_copy({std::move(name)}, v, o); }),
        def("vault_status", ui, state<VaultState>("vault")).to(vault_status),
        def("read_wiki_pages", waits, state<VaultState>("vault"), arg<Pairs>("pages"))
            .to([](VaultState& v, Pairs pages) { return read_wiki_pages({page_keys(pages)}, v); }),
        def("remove_restore_temps", waits, state<VaultState>("vault"), arg<Pairs>("temps"))
            .to([](VaultState& v, Pairs temps) { return remove_restore_temps({restore_temps(temps)}, v); }),
        def("stat_wiki_pages", waits, state<VaultState>("vault"), arg<Pairs>("pages"))
            .to([](VaultState& v, Pairs pages) { return stat_wiki_pages({page_keys(pages)}, v); }),
        def("write_wiki_pages", waits, state<VaultState>("vault"), arg<Pairs>("pages"),
            arg<std::vector<std::string>>("texts"))
            .to([](VaultState& v, Pairs pages, std::vector<std::string> texts) -> std::expected<json, std::string> {
                // The loop below uses one index for both lists, so two pages with one text must be
                // refused here, before anything is moved or written.
                if (texts.size() != pages.size()) {
                    return std::unexpected("pages and texts differ in length");
                }
                WritePagesArgs args;
                args.pages.reserve(pages.size());
                for (std::size_t i = 0; i < pages.size(); ++i) {
                    // Filled by position: tree, id, text. The strings are moved, which spares a
                    // copy of each page's text.
                    args.pages.push_back({std::move(pages[i].first), std::move(pages[i].second), std::move(texts[i])});
                }
                return write_wiki_pages(args, v);
            }),
        def("write_wiki_page", waits, state<VaultState>("vault"), arg<Text>("tree"), arg<Text>("id"), arg<Text>("text"))
            .to([](VaultState& v, Text tree, Text id, Text text) {
                return write_wiki_page({std::move(tree), std::move(id), std::move(text)}, v);
            }),
    };
}

}
