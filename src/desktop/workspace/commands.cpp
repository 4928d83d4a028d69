/*
 * Builds the table that ties command names to the functions of the workspace file and transfer
 * commands. Each row gives a name, a ui or waits mark, and a list of sources that fill the
 * handler's parameters: shared state by name, required or optional arguments, the whole request,
 * or the call context. Functions whose parameters fit that list are bound directly, and a lambda
 * adapts the others. The commands work together through the shared state objects they name, since
 * the table itself passes nothing from one command to another.
 */
#include "desktop/workspace/commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/text.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/os/clipboard.hpp"
#include "desktop/os/files_dialog.hpp"
#include "desktop/os/opener.hpp"
#include "desktop/os/trash.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/file_commands.hpp"
#include "desktop/workspace/transfer_commands.hpp"

namespace app_lib::desktop::workspace {

namespace {

// `onConflict`: one of four strings, refused in decoding with the reader's wording.
struct OnConflictArg {
    // KeepBoth overwrites nothing, which makes it the mildest value for an object built without
    // decoding; from_ipc sets the value itself on success.
    OnConflict value {OnConflict::KeepBoth};

    // Turning the text into the enum at this point means the attach_pending handler receives one
    // of the four choices and needs no branch for unknown text. An error returned here is the
    // message that explains the refusal.
    static std::expected<OnConflictArg, std::string> from_ipc(const framework::Json& json)
    {
        // The type test has to come first because the string reference taken below requires a JSON
        // string. A JSON null, number or object ends here.
        if (!json.is_string()) {
            return std::unexpected(framework::invalid_type(json, "string or map"));
        }
        const auto& text = json.get_ref<const std::string&>();
        // For example, "useExisting" yields OnConflict::UseExisting, while "UseExisting" or an
        // empty text falls through to the error below.
        if (auto parsed = parse_on_conflict(text)) {
            return OnConflictArg {*parsed};
        }
        // The choices spelled out in this message repeat those parse_on_conflict accepts. A new
        // choice has to be added in both places, or the message will name the wrong set.
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected one of `replace`, `keepBoth`, `useExisting`, `cancel`",
                base::clip(text)));
    }
};

}

// The sources in a row follow the order of the handler's parameters, so a parameter added to a
// handler needs its source at the same position in the row. The quoted argument names are what
// callers send, and renaming one breaks them even though the code still compiles. Arguments marked
// opt reach the handler as std::optional, which lets it tell a value left out from one given as
// false or zero.
std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using Texts = std::vector<std::string>;
    using U64 = std::uint64_t;
    using opened::Opened;
    using os::Clipboard;
    using os::FilesDialog;
    using os::Opener;
    using transfer::AttachEvents;
    using vault::VaultState;
    // Rows that name the same state share one object. The commands that use "pending" depend on
    // this: attach_clipboard, attach_dropped, pick_attachments and stage_pasted work on the same
    // set that check_attachments and attach_pending are given. A different name in one of these
    // rows would cut it off from the others.
    return {
        def("find_workspace_notes", waits, state<VaultState>("vault"), arg<Text>("name"), opt<bool>("files"))
            .to(find_workspace_notes),
        def("list_tree_folder", waits, state<VaultState>("vault"), arg<Text>("dir"), opt<bool>("byTime"))
            .to(list_tree_folder),
        def("list_workspace", waits, state<VaultState>("vault"), arg<Text>("dir")).to(list_workspace),
        def("list_workspace_files", waits, state<VaultState>("vault"), opt<U64>("limit"), opt<Text>("dir"))
            .to(list_workspace_files),
        def("list_workspace_notes", waits, state<VaultState>("vault"), opt<bool>("files")).to(list_workspace_notes),
        // The readers and writers take `Opened` for "ext:" targets (files handed in from outside).
        def("read_workspace_document", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) { return read_workspace_document(v, o.locator(), path); }),
        def("read_workspace_file", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) { return read_workspace_file(v, o.locator(), path); }),
        def("read_workspace_image", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) { return read_workspace_image(v, o.locator(), path); }),
        def("read_workspace_pdf", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) { return read_workspace_pdf(v, o.locator(), path); }),
        def("workspace_file_stamp", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) { return workspace_file_stamp(v, o.locator(), path); }),
        def("workspace_image_limit", ui).to(workspace_image_limit),
        def("write_workspace_document", ui, state<VaultState>("vault"), state<Opened>("opened"), request())
            .to([](VaultState& v, Opened& o, const IpcRequest& r) {
                // This row passes the whole request instead of named arguments, so
                // write_workspace_document has to find the path and the content in it and deal
                // with whatever is absent.
                return write_workspace_document(v, o.locator(), r);
            }),
        def("write_workspace_text", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"),
            arg<Text>("content"), opt<bool>("recreate"))
            .to([](VaultState& v, Opened& o, Text path, Text content, std::optional<bool> recreate) {
                // The optional flag is handed on as it came; what a missing value means is decided
                // in write_workspace_text, not here.
                return write_workspace_text(v, o.locator(), path, content, recreate);
            }),
        def("create_workspace_drawing", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name"))
            .to(create_workspace_drawing),
        def("create_workspace_folder", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name"))
            .to(create_workspace_folder),
        def("create_workspace_note", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name"))
            .to(create_workspace_note),
        def("delete_workspace_entry", waits, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) {
                // The trash object is created by the first deletion and kept until the program
                // ends. The language guarantees that a local static is initialised once, even when
                // two deletions start together on different threads.
                static const auto trash = os::native_trash();
                // Handing the trash in as a parameter keeps the choice of the system's trash out
                // of the deletion code, which works with any os::Trash.
                return delete_workspace_entry(v, *trash, path);
            }),
        def("move_workspace_entry", ui, state<VaultState>("vault"), arg<Text>("path"), arg<Text>("dir"))
            .to(move_workspace_entry),
        def("rename_workspace_entry", ui, state<VaultState>("vault"), arg<Text>("path"), arg<Text>("name"))
            .to(rename_workspace_entry),
        def("reveal_wiki_entry", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("path"))
            .to(reveal_wiki_entry),
        def("reveal_workspace_entry", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("path"))
            .to(reveal_workspace_entry),
        def("search_workspace", waits, state<VaultState>("vault"), arg<Texts>("terms"), opt<U64>("limit"))
            .to(search_workspace),
        def("find_workspace_files", waits, state<VaultState>("vault"), window(), arg<Texts>("forms"), opt<U64>("limit"))
            .to(find_workspace_files),

        def("import_dropped", waits, state<VaultState>("vault"), state<Drops>("drops"), arg<Text>("dir"),
            arg<Texts>("paths"))
            .to(transfer::import_dropped),
        def("read_dropped_image", ui, state<Drops>("drops"), arg<Text>("path")).to(transfer::read_dropped_image),
        def("attach_clipboard", waits, state<VaultState>("vault"), state<PendingAttachments>("pending"),
            state<Clipboard>("clipboard"), opt<Text>("text"))
            .to(transfer::attach_clipboard),
        def("attach_dropped", ui, state<VaultState>("vault"), state<Drops>("drops"),
            state<PendingAttachments>("pending"), arg<Texts>("paths"))
            .to(transfer::attach_dropped),
        def("attach_pending", waits, state<VaultState>("vault"), state<PendingAttachments>("pending"),
            state<AttachEvents>("events"), arg<OnConflictArg>("onConflict"))
            .to([](VaultState& v, PendingAttachments& p, AttachEvents& e, OnConflictArg on) {
                // The lambda does two things: it unwraps the decoded choice, and it reorders the
                // arguments, because the row lists the events before the choice and the transfer
                // function takes them the other way round.
                return transfer::attach_pending(v, p, on.value, e);
            }),
        def("check_attachments", ui, state<VaultState>("vault"), state<PendingAttachments>("pending"))
            .to(transfer::check_attachments),
        def("pick_attachments", waits, state<VaultState>("vault"), state<PendingAttachments>("pending"),
            state<FilesDialog>("dialog"))
            .to(transfer::pick_attachments),
        def("copy_workspace_file", waits, state<VaultState>("vault"), state<Opened>("opened"),
            state<Clipboard>("clipboard"), arg<Text>("path"))
            .to(transfer::copy_workspace_file),
        def("paste_workspace_files", waits, state<VaultState>("vault"), state<Clipboard>("clipboard"), arg<Text>("dir"))
            .to(transfer::paste_workspace_files),
        def("stage_pasted", ui, state<PendingAttachments>("pending"), request()).to(transfer::stage_pasted),
        def("drop_note_images", waits, state<VaultState>("vault"), state<Drops>("drops"), context(),
            arg<Texts>("paths"), opt<Text>("note"))
            .to([](VaultState& v, Drops& d, Call& call, Texts paths, std::optional<Text> note) {
                // Just the runtime is taken from the call context, so the transfer function does
                // not depend on the command's Call type.
                return transfer::drop_note_images(v, d, call.runtime(), paths, note);
            }),
        def("pick_note_files", waits, state<VaultState>("vault"), state<FilesDialog>("dialog"), context(),
            arg<Text>("kind"), opt<Text>("note"))
            .to([](VaultState& v, FilesDialog& dialog, Call& call, Text kind, std::optional<Text> note) {
                // The kind is passed on as plain text without a check in this row, unlike
                // onConflict above, so pick_note_files has to handle values it does not know.
                return transfer::pick_note_files(v, dialog, call.runtime(), kind, note);
            }),
        def("save_pasted_image", ui, state<VaultState>("vault"), request()).to(transfer::save_pasted_image),
        def("read_clipboard_png", waits, state<Clipboard>("clipboard")).to([](Clipboard& clip) {
            auto png = clip.png();
            // A clipboard without a PNG gives empty bytes and not an error, so callers should test
            // the length before they use the result as an image.
            return png ? Bytes(std::move(*png)) : Bytes {};
        }),
        def("read_clipboard_text", waits, state<Clipboard>("clipboard")).to([](Clipboard& clip) {
            return clip.text();
        }),
        def("add_opened_to_workspace", waits, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("key"))
            .to(transfer::add_opened_to_workspace),
    };
}

}
