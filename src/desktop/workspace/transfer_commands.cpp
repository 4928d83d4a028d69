/*
 * Brings files into the workspace, or into the list of pending attachments, from drops, the
 * clipboard, a file dialog, pasted data and opened files, and also copies a workspace file to the
 * clipboard. The functions here are thin: they collect the paths, look up the workspace root where
 * it is needed, and leave the real work to functions of the enclosing namespace. Results become a
 * Reply in one shared way: a value on success, null when there is nothing to report or the user
 * cancelled, and a short code string as the error.
 */
#include "desktop/workspace/transfer_commands.hpp"

#include <future>

#include "desktop/workspace/note_media.hpp"
#include "desktop/workspace/paste.hpp"
#include "desktop/workspace/paths.hpp"

namespace app_lib::desktop::workspace::transfer {
namespace fs = std::filesystem;
using namespace workspace;

namespace {

// Gives a PathError the same string form as the other error codes, so callers see one kind of
// error.
std::unexpected<std::string> fail(PathError error)
{
    return std::unexpected(std::string(code(error)));
}

std::vector<fs::path> as_paths(const std::vector<std::string>& texts)
{
    return {texts.begin(), texts.end()};
}

// Runs the note-media copy as one task on the blocking pool and waits for it.
Reply take_note_files_off_runtime(framework::Runtime& runtime, const fs::path& root, std::vector<fs::path> paths,
    const std::optional<std::string>& note)
{
    // A promise can only be moved, so it is held by a shared pointer that the task can capture by
    // copy. The root, note and paths are captured by value too, which leaves the task independent
    // of the caller's references.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    const bool queued = runtime.spawn_blocking([promise, root, paths = std::move(paths), note] {
        try {
            auto report = take_note_images(root, note, paths);
            promise->set_value(report ? Reply(to_json(*report)) : Reply(std::unexpected(report.error())));
        } catch (...) {
            // An exception must end up in the promise as a value, because the caller is blocked
            // until one is set.
            promise->set_value(std::unexpected(std::string("failed")));
        }
    });
    // A task that was not queued will never set the promise, so this returns before waiting on it.
    if (!queued) {
        return std::unexpected(std::string("failed"));
    }
    try {
        return future.get();
    } catch (...) {
        return std::unexpected(std::string("failed")); // the task was dropped unrun
    }
}

}

Reply import_dropped(
    vault::VaultState& vault, Drops& drops, const std::string& dir, const std::vector<std::string>& paths)
{
    // The drop is taken before anything is checked, so it has already been taken when a later step
    // fails. The given paths are not used directly but go through select_dropped together with
    // that drop.
    const auto selected = select_dropped(drops.take(), paths);
    if (selected.empty()) {
        return std::unexpected(std::string("nothingDropped"));
    }
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    auto report = import_paths(*root, dir, selected);
    if (!report) {
        return std::unexpected(report.error());
    }
    return to_json(*report);
}

RawReply read_dropped_image(Drops& drops, const std::string& path)
{
    // Does not take the drop, unlike the import and attach commands, and passes it on as const.
    // The workspace:: prefix picks the function of the same name in the enclosing namespace
    // instead of this one.
    return workspace::read_dropped_image(static_cast<const Drops&>(drops), path);
}

// Checks in the same order as import_dropped, but the files go to the pending attachments instead
// of being imported into a folder.
Reply attach_dropped(
    vault::VaultState& vault, Drops& drops, PendingAttachments& pending, const std::vector<std::string>& paths)
{
    const auto selected = select_dropped(drops.take(), paths);
    if (selected.empty()) {
        return std::unexpected(std::string("nothingDropped"));
    }
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    return to_json(take_attachable(*root, selected, pending));
}

Reply attach_clipboard(vault::VaultState& vault, PendingAttachments& pending, os::Clipboard& clipboard,
    const std::optional<std::string>& text)
{
    const auto files = as_paths(clipboard.files());
    // No files on the clipboard is an ordinary case and answers null, even when no workspace is
    // open, because the root is looked up only afterwards.
    if (files.empty()) {
        return nullptr;
    }
    // When text came with the paste, the files are used only if that text names them; otherwise
    // the answer is null, as if there were none.
    if (text && !names_the_files(*text, files)) {
        return nullptr;
    }
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    return to_json(take_attachable(*root, files, pending));
}

Reply pick_attachments(vault::VaultState& vault, PendingAttachments& pending, os::FilesDialog& dialog)
{
    // The root comes first so that no dialog opens when there is no workspace to attach to.
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    const auto chosen = dialog.pick_files(std::nullopt);
    if (!chosen) {
        return nullptr;
    }
    return to_json(take_attachable(*root, as_paths(*chosen), pending));
}

// Runs the pending files through take_attachable again, with the same `pending` object, so they
// meet the same checks as newly chosen ones.
Reply check_attachments(vault::VaultState& vault, PendingAttachments& pending)
{
    auto taken = pending.take();
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    return to_json(take_attachable(*root, taken, pending));
}

Reply attach_pending(
    vault::VaultState& vault, PendingAttachments& pending, OnConflict choice, const AttachEvents& events)
{
    auto taken = pending.take();
    auto root = workspace_root(vault);
    // A missing workspace does not return early here. Its error code is passed on in place of the
    // root, so the files already taken still reach workspace::attach_pending along with
    // remove_staging.
    const std::expected<fs::path, std::string> root_or_code =
        root ? std::expected<fs::path, std::string>(*root) : std::unexpected(std::string(code(root.error())));
    auto report = workspace::attach_pending(root_or_code, std::move(taken), choice, events.emit, remove_staging);
    if (!report) {
        return std::unexpected(report.error());
    }
    return to_json(*report);
}

// Success answers null: the staged file goes into `pending`, and there is no report to return.
Reply stage_pasted(PendingAttachments& pending, const framework::IpcRequest& request)
{
    auto staged = workspace::stage_pasted(pending, request);
    if (!staged) {
        return std::unexpected(staged.error());
    }
    return nullptr;
}

Reply copy_workspace_file(
    vault::VaultState& vault, opened::Opened& opened, os::Clipboard& clipboard, const std::string& path)
{
    auto done = workspace::copy_workspace_file(vault, opened.locator(), clipboard, path);
    if (!done) {
        return std::unexpected(done.error());
    }
    return nullptr;
}

Reply paste_workspace_files(vault::VaultState& vault, os::Clipboard& clipboard, const std::string& dir)
{
    auto report = workspace::paste_workspace_files(vault, clipboard, dir);
    if (!report) {
        return std::unexpected(report.error());
    }
    return to_json(*report);
}

// Follows the checks of import_dropped, then copies on the blocking pool, while this call still
// waits for the result.
Reply drop_note_images(vault::VaultState& vault, Drops& drops, framework::Runtime& runtime,
    const std::vector<std::string>& paths, const std::optional<std::string>& note)
{
    auto selected = select_dropped(drops.take(), paths);
    if (selected.empty()) {
        return std::unexpected(std::string("nothingDropped"));
    }
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    return take_note_files_off_runtime(runtime, *root, std::move(selected), note);
}

// The root and the kind are both checked before the dialog opens, so a bad request never shows
// one. Without a workspace that error is returned even if the kind is invalid too.
Reply pick_note_files(vault::VaultState& vault, os::FilesDialog& dialog, framework::Runtime& runtime,
    const std::string& kind, const std::optional<std::string>& note)
{
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    const auto parsed = parse_media_kind(kind);
    if (!parsed) {
        return std::unexpected(std::string("invalid"));
    }
    auto [name, extensions] = media_filter(*parsed);
    const auto chosen = dialog.pick_files(os::FilesFilter {std::move(name), std::move(extensions)});
    // Cancelling is not an error and answers null.
    if (!chosen) {
        return nullptr;
    }
    return take_note_files_off_runtime(runtime, *root, as_paths(*chosen), note);
}

Reply save_pasted_image(vault::VaultState& vault, const framework::IpcRequest& request)
{
    auto saved = workspace::save_pasted_image(vault, request);
    if (!saved) {
        return std::unexpected(saved.error());
    }
    return *saved;
}

Reply add_opened_to_workspace(vault::VaultState& vault, opened::Opened& opened, const std::string& key)
{
    // The caller passes a key, not a path; only a key that `opened` can resolve leads to a copy.
    const auto path = opened.path_of(key);
    if (!path) {
        return std::unexpected(std::string("notOpened"));
    }
    auto root = workspace_root(vault);
    if (!root) {
        return fail(root.error());
    }
    // The empty relative path stands for the top folder of the workspace, which is where the copy
    // goes.
    auto top = resolve(*root, "");
    if (!top) {
        return fail(top.error());
    }
    auto report = copy_all(*top, {*path}, true);
    // Only one path is passed in, so an empty list means that it was not copied. The check must
    // come before front(), which is undefined on an empty vector.
    if (report.copied.empty()) {
        return std::unexpected(std::string("notCopied"));
    }
    return report.copied.front();
}

}
