// The command table. Each row: name, thread (ui: on the UI thread; waits: a task
// on the runtime), then the handler's parameters in declaration order: shared states, the
// calling window, JSON arguments (arg: required, opt: optional) or the raw request.
//
// Binding a module's handler replaces `.todo()` by `.to(<module>::<command>)`; the
// handler's parameters must match the row (see lib/command.hpp).

#include "lib/commands/table.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/agent/commands.hpp"
#include "desktop/app_windows/commands.hpp"
#include "desktop/file_versions/file_versions.hpp"
#include "desktop/fonts/fonts.hpp"
#include "desktop/mcp/bridge.hpp"
#include "desktop/media_relay/media_relay.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/os/clipboard.hpp"
#include "desktop/os/dialogs.hpp"
#include "desktop/os/files_dialog.hpp"
#include "desktop/os/opener.hpp"
#include "desktop/os/show_screen.hpp"
#include "desktop/os/trash.hpp"
#include "desktop/update/update.hpp"
#include "desktop/vault/commands.hpp"
#include "desktop/vault/pages.hpp"
#include "desktop/workspace/commands.hpp"
#include "desktop/workspace/transfer_commands.hpp"
#include "framework/app.hpp"
#include "lib/commands/states.hpp"
#include "lib/commands/transfer_args.hpp"
#include "lib/facts.hpp"

namespace app_lib::commands {

namespace agent = desktop::agent;
namespace mcp = desktop::mcp;
namespace app_windows = desktop::app_windows;
namespace update = desktop::update;
namespace vault = desktop::vault;
namespace workspace = desktop::workspace;
namespace transfer = desktop::workspace::transfer;
namespace opened = desktop::opened;
namespace fonts = desktop::fonts;
namespace file_versions = desktop::file_versions;

namespace {
using desktop::media_relay::MediaRelay;
using desktop::os::Clipboard;
using desktop::os::FilesDialog;
using desktop::workspace::transfer::AttachEvents;

// The application data folder of the part store.
std::filesystem::path app_data()
{
    return framework::app_data_dir("com.varzo.app");
}

using Text = std::string;
using Texts = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using U64 = std::uint64_t;
using desktop::os::FolderDialog;
using desktop::os::Opener;

std::vector<vault::PageKey> page_keys(Pairs& pairs)
{
    std::vector<vault::PageKey> keys;
    keys.reserve(pairs.size());
    for (auto& [tree, id] : pairs)
        keys.push_back({std::move(tree), std::move(id)});
    return keys;
}

std::vector<vault::RestoreTemp> restore_temps(Pairs& pairs)
{
    std::vector<vault::RestoreTemp> temps;
    temps.reserve(pairs.size());
    for (auto& [folder, name] : pairs)
        temps.push_back({std::move(folder), std::move(name)});
    return temps;
}
}

std::vector<Command> table()
{
    return {
        // Subsystem 1: desktop shell
        def("app_instance_id", ui).to(facts::app_instance_id),
        def("app_restart", ui, state<framework::App>("app")).to(update::app_restart),
        def("app_window_labels", ui, state<AppWindows>("windows")).to(app_windows::app_window_labels),
        def("boot_elapsed", ui).to(facts::boot_elapsed),
        def("boot_shown", ui).to(facts::boot_shown),
        def("close_app_window", ui, state<AppWindows>("windows"), window()).to(app_windows::close_app_window),
        def("desktop_capabilities", ui).to(facts::desktop_capabilities),
        def("desktop_os", ui).to(facts::desktop_os),
        def("focus_app_window", ui, state<AppWindows>("windows"), arg<Text>("label")).to(app_windows::focus_app_window),
        def("keep_app_window_open", ui, state<AppWindows>("windows"), window()).to(app_windows::keep_app_window_open),
        def("open_app_window", waits, state<AppWindows>("windows"), window(), arg<Text>("route"))
            .to(app_windows::open_app_window),
        def("quit_app", ui, state<framework::App>("app")).to(app_windows::quit_app),
        def("set_window_route", ui, state<AppWindows>("windows"), window(), arg<Text>("route"))
            .to(app_windows::set_window_route),
        def("show_screen", ui, webview_window(), state<framework::App>("app"), arg<bool>("on"))
            .to([](const CallingWindow& window, framework::App& app, bool on) {
                return desktop::os::show_screen::show_screen(app, window.label, on);
            }),
        def("update_check", waits, state<Update>("update")).to(update::update_check),
        def("update_restart", ui, state<Update>("update")).to(update::update_restart),
        def("update_state", ui, state<Update>("update")).to(update::update_state),

        // Subsystem 2: vault and workspace storage
        def("close_workspace", ui, state<VaultState>("vault")).to(vault::close_workspace),
        def("create_workspace", ui, state<VaultState>("vault"), arg<Text>("name"), arg<bool>("inPicked"))
            .to([](VaultState& v, Text name, bool in_picked) {
                return vault::create_workspace({std::move(name), in_picked}, v);
            }),
        def("forget_workspace", ui, state<VaultState>("vault"), arg<Text>("path")).to([](VaultState& v, Text path) {
            return vault::forget_workspace({std::move(path)}, v);
        }),
        def("list_recent_workspaces", ui, state<VaultState>("vault")).to(vault::list_recent_workspaces),
        def("open_picked_workspace", ui, state<VaultState>("vault")).to(vault::open_picked_workspace),
        def("open_vault_folder", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("which"))
            .to([](VaultState& v, Opener& o, Text which) {
                return vault::open_vault_folder({std::move(which)}, v, o);
            }),
        def("open_workspace", ui, state<VaultState>("vault"), arg<Text>("path")).to([](VaultState& v, Text path) {
            return vault::open_workspace({std::move(path)}, v);
        }),
        def("pick_vault_folder", waits, state<VaultState>("vault"), state<FolderDialog>("dialog"))
            .to(vault::pick_vault_folder),
        def("pick_workspace_folder", waits, state<VaultState>("vault"), state<FolderDialog>("dialog"))
            .to(vault::pick_workspace_folder),
        def("pick_workspace_location", waits, state<VaultState>("vault"), state<FolderDialog>("dialog"))
            .to(vault::pick_workspace_location),
        def("relocate_vault", ui, state<VaultState>("vault"), state<framework::App>("app"))
            .to([](VaultState& v, framework::App& app) { return vault::relocate_vault(v, [&app] { app.restart(); }); }),
        def("reveal_kept_copy", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("name"))
            .to([](VaultState& v, Opener& o, Text name) { return vault::reveal_kept_copy({std::move(name)}, v, o); }),
        def("vault_status", ui, state<VaultState>("vault")).to(vault::vault_status),
        def("read_wiki_pages", waits, state<VaultState>("vault"), arg<Pairs>("pages"))
            .to([](VaultState& v, Pairs pages) { return vault::read_wiki_pages({page_keys(pages)}, v); }),
        def("remove_restore_temps", waits, state<VaultState>("vault"), arg<Pairs>("temps"))
            .to([](VaultState& v, Pairs temps) { return vault::remove_restore_temps({restore_temps(temps)}, v); }),
        def("stat_wiki_pages", waits, state<VaultState>("vault"), arg<Pairs>("pages"))
            .to([](VaultState& v, Pairs pages) { return vault::stat_wiki_pages({page_keys(pages)}, v); }),
        def("write_wiki_page", waits, state<VaultState>("vault"), arg<Text>("tree"), arg<Text>("id"), arg<Text>("text"))
            .to([](VaultState& v, Text tree, Text id, Text text) {
                return vault::write_wiki_page({std::move(tree), std::move(id), std::move(text)}, v);
            }),
        def("find_workspace_notes", waits, state<VaultState>("vault"), arg<Text>("name"), opt<bool>("files"))
            .to(workspace::find_workspace_notes),
        def("list_tree_folder", waits, state<VaultState>("vault"), arg<Text>("dir"), opt<bool>("byTime"))
            .to(workspace::list_tree_folder),
        def("list_workspace", waits, state<VaultState>("vault"), arg<Text>("dir")).to(workspace::list_workspace),
        def("list_workspace_files", waits, state<VaultState>("vault"), opt<U64>("limit"), opt<Text>("dir"))
            .to(workspace::list_workspace_files),
        def("list_workspace_notes", waits, state<VaultState>("vault"), opt<bool>("files"))
            .to(workspace::list_workspace_notes),
        // The readers and writers take `Opened` for "ext:" targets (files handed in from outside).
        def("read_workspace_document", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) {
                return workspace::read_workspace_document(v, o.locator(), path);
            }),
        def("read_workspace_file", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) {
                return workspace::read_workspace_file(v, o.locator(), path);
            }),
        def("read_workspace_image", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) {
                return workspace::read_workspace_image(v, o.locator(), path);
            }),
        def("read_workspace_pdf", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) {
                return workspace::read_workspace_pdf(v, o.locator(), path);
            }),
        def("workspace_file_stamp", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"))
            .to([](VaultState& v, Opened& o, Text path) {
                return workspace::workspace_file_stamp(v, o.locator(), path);
            }),
        def("workspace_image_limit", ui).to(workspace::workspace_image_limit),
        def("write_workspace_document", ui, state<VaultState>("vault"), state<Opened>("opened"), request())
            .to([](VaultState& v, Opened& o, const IpcRequest& r) {
                return workspace::write_workspace_document(v, o.locator(), r);
            }),
        def("write_workspace_text", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("path"),
            arg<Text>("content"), opt<bool>("recreate"))
            .to([](VaultState& v, Opened& o, Text path, Text content, std::optional<bool> recreate) {
                return workspace::write_workspace_text(v, o.locator(), path, content, recreate);
            }),
        def("create_workspace_drawing", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name"))
            .to(workspace::create_workspace_drawing),
        def("create_workspace_folder", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name"))
            .to(workspace::create_workspace_folder),
        def("create_workspace_note", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name"))
            .to(workspace::create_workspace_note),
        def("delete_workspace_entry", waits, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) {
                static const auto trash = desktop::os::native_trash();
                return workspace::delete_workspace_entry(v, *trash, path);
            }),
        def("move_workspace_entry", ui, state<VaultState>("vault"), arg<Text>("path"), arg<Text>("dir"))
            .to(workspace::move_workspace_entry),
        def("rename_workspace_entry", ui, state<VaultState>("vault"), arg<Text>("path"), arg<Text>("name"))
            .to(workspace::rename_workspace_entry),
        def("reveal_wiki_entry", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("path"))
            .to(workspace::reveal_wiki_entry),
        def("reveal_workspace_entry", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("path"))
            .to(workspace::reveal_workspace_entry),
        def("search_workspace", waits, state<VaultState>("vault"), arg<Texts>("terms"), opt<U64>("limit"))
            .to(workspace::search_workspace),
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
                return transfer::drop_note_images(v, d, call.runtime(), paths, note);
            }),
        def("pick_note_files", waits, state<VaultState>("vault"), state<FilesDialog>("dialog"), context(),
            arg<Text>("kind"), opt<Text>("note"))
            .to([](VaultState& v, FilesDialog& dialog, Call& call, Text kind, std::optional<Text> note) {
                return transfer::pick_note_files(v, dialog, call.runtime(), kind, note);
            }),
        def("save_pasted_image", ui, state<VaultState>("vault"), request()).to(transfer::save_pasted_image),
        def("read_clipboard_png", waits, state<Clipboard>("clipboard")).to([](Clipboard& clip) {
            auto png = clip.png();
            return png ? Bytes(std::move(*png)) : Bytes {};
        }),
        def("read_clipboard_text", waits, state<Clipboard>("clipboard")).to([](Clipboard& clip) {
            return clip.text();
        }),
        def("read_system_font", waits, arg<Text>("path")).to([](Text path) {
            return fonts::read_system_font(fonts::system_list(), path);
        }),
        def("system_cjk_fonts", ui).to(fonts::system_cjk_fonts),
        def("add_opened_to_workspace", waits, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("key"))
            .to(transfer::add_opened_to_workspace),
        def("open_opened_folder", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("key"))
            .to(opened::open_opened_folder),
        def("take_opened_files", waits, state<VaultState>("vault"), state<Opened>("opened"))
            .to(opened::take_opened_files),
        def("media_relay", ui, state<MediaRelay>("relay")).to([](MediaRelay& relay) { return relay.media_base(); }),
        def("find_workspace_files", waits, state<VaultState>("vault"), window(), arg<Texts>("forms"), opt<U64>("limit"))
            .to(workspace::find_workspace_files),
        def("prune_version_parts", waits, arg<Texts>("keep")).to([](Texts keep) {
            return file_versions::prune_version_parts(app_data(), keep);
        }),
        def("put_version_parts", waits, request()).to([](const IpcRequest& r) {
            return file_versions::put_version_parts(app_data(), r);
        }),
        def("read_version_parts", waits, arg<Texts>("hashes")).to([](Texts h) {
            return file_versions::read_version_parts(app_data(), h);
        }),
        def("version_parts_missing", waits, arg<Texts>("hashes")).to([](Texts h) -> std::expected<Json, std::string> {
            auto missing = file_versions::version_parts_missing(app_data(), h);
            if (!missing)
                return std::unexpected(missing.error());
            return Json(*missing);
        }),

        // Agents, web tabs, sign-in and page services, routed unchanged
        def("agent_chat_holder", ui, state<Agents>("agents"), window(), arg<Text>("chat")).to(agent::agent_chat_holder),
        def("agent_claim_chat", ui, state<Agents>("agents"), window(), opt<Text>("chat")).to(agent::agent_claim_chat),
        def("agent_deepseek_key", waits, arg<Text>("key")).todo(),
        def("agent_login_cancel", ui, state<Agents>("agents"), window()).todo(),
        def("agent_login_code", ui, state<Agents>("agents"), window(), arg<Text>("code")).todo(),
        def("agent_login_start", waits, state<Agents>("agents"), window(), arg<Text>("provider")).todo(),
        def("agent_logout", waits, arg<Text>("provider")).todo(),
        def("agent_mcp_bridge", ui, state<Relay>("relay"), window()).to(mcp::agent_mcp_bridge),
        def("agent_opencode_fork", waits, state<Agents>("agents"), window(), arg<U64>("run"), arg<Text>("session"))
            .todo(),
        def("agent_opencode_key", waits, arg<Text>("key")).todo(),
        def("agent_path_settled", waits).to(agent::agent_path_settled),
        def("agent_providers", waits).todo(),
        def("agent_start", waits, state<Agents>("agents"), state<VaultState>("vault"), window(), arg<Json>("opts"))
            .todo(),
        def("agent_stop", ui, state<Agents>("agents"), arg<U64>("run")).to(agent::agent_stop),
        def("agent_stop_all", ui, state<Agents>("agents"), window()).to(agent::agent_stop_all),
        def("agent_write", ui, state<Agents>("agents"), arg<U64>("run"), arg<Text>("line")).to(agent::agent_write),
        def("mcp_ready", ui, state<Relay>("relay")).to(mcp::mcp_ready),
        def("mcp_reply", waits, state<Relay>("relay"), arg<U64>("conn"), arg<Text>("line")).to(mcp::mcp_reply),
        def("oauth_cancel", ui, state<OAuth>("oauth"), arg<U64>("id")).todo(),
        def("oauth_finish", ui, state<OAuth>("oauth"), arg<U64>("id"), arg<bool>("ok")).todo(),
        def("oauth_listen", ui, state<OAuth>("oauth"), arg<Text>("lang")).todo(),
        def("oauth_wait", waits, state<OAuth>("oauth"), window(), arg<U64>("id")).todo(),
        def("spell_check", waits, arg<Text>("text"), arg<Texts>("languages")).todo(),
        def("spell_suggest", waits, arg<Text>("word"), arg<Texts>("languages")).todo(),
        def("web_bookmark_capture", waits, arg<Text>("id")).todo(),
        def("web_bookmark_scroll", waits, arg<Text>("id"), arg<double>("y"), arg<double>("ratio"), arg<Text>("quote"))
            .todo(),
        def("web_close", ui, arg<Text>("id")).todo(),
        def("web_go", ui, arg<Text>("id"), arg<Text>("to")).todo(),
        def("web_open", waits, window(), arg<Text>("id"), arg<Text>("url"), arg<double>("x"), arg<double>("y"),
            arg<double>("width"), arg<double>("height"), opt<Text>("ask"), opt<Text>("copy"))
            .todo(),
        def("web_open_file", waits, state<VaultState>("vault"), window(), arg<Text>("id"), arg<Text>("path"),
            arg<double>("x"), arg<double>("y"), arg<double>("width"), arg<double>("height"), opt<Text>("ask"),
            opt<Text>("bookmark"), opt<Text>("copy"))
            .todo(),
        def("web_place", ui, arg<Text>("id"), arg<double>("x"), arg<double>("y"), arg<double>("width"),
            arg<double>("height"), arg<bool>("visible"))
            .todo(),
        def("web_reveal_download", ui, arg<Text>("path")).todo(),
        def("web_save", waits, state<VaultState>("vault"), arg<Text>("id"), arg<Text>("title")).todo(),
        def("youtube_relay", ui).todo(),
    };
}

}
