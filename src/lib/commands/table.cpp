// The command table (Part 1.102). Each row: name, thread (ui: on the UI thread; waits: a task
// on the runtime), then the handler's parameters in declaration order: shared states, the
// calling window, JSON arguments (arg: required, opt: optional) or the raw request.
//
// Binding a module's handler replaces `.todo("<part>")` by `.to(<module>::<command>)`; the
// handler's parameters must match the row (see lib/command.hpp).

#include "lib/commands/table.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/agent/commands.hpp"
#include "desktop/mcp/bridge.hpp"
#include "desktop/file_versions/file_versions.hpp"
#include "desktop/fonts/fonts.hpp"
#include "desktop/media_relay/media_relay.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/os/clipboard.hpp"
#include "desktop/os/files_dialog.hpp"
#include "desktop/workspace/transfer_commands.hpp"
#include "desktop/app_windows/commands.hpp"
#include "desktop/update/update.hpp"
#include "desktop/os/dialogs.hpp"
#include "desktop/os/opener.hpp"
#include "desktop/os/show_screen.hpp"
#include "desktop/os/trash.hpp"
#include "desktop/vault/commands.hpp"
#include "desktop/vault/pages.hpp"
#include "desktop/workspace/commands.hpp"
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
std::filesystem::path app_data() { return framework::app_data_dir("com.varzo.app"); }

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
        def("app_instance_id", ui).to(facts::app_instance_id, "1.103"),
        def("app_restart", ui, state<framework::App>("app")).to(update::app_restart, "1.111"),
        def("app_window_labels", ui, state<AppWindows>("windows")).to(app_windows::app_window_labels, "1.104"),
        def("boot_elapsed", ui).to(facts::boot_elapsed, "1.103"),
        def("boot_shown", ui).to(facts::boot_shown, "1.103"),
        def("close_app_window", ui, state<AppWindows>("windows"), window()).to(app_windows::close_app_window, "1.104"),
        def("desktop_capabilities", ui).to(facts::desktop_capabilities, "1.103"),
        def("desktop_os", ui).to(facts::desktop_os, "1.103"),
        def("focus_app_window", ui, state<AppWindows>("windows"), arg<Text>("label")).to(app_windows::focus_app_window, "1.104"),
        def("keep_app_window_open", ui, state<AppWindows>("windows"), window()).to(app_windows::keep_app_window_open, "1.104"),
        def("open_app_window", waits, state<AppWindows>("windows"), window(), arg<Text>("route")).to(app_windows::open_app_window, "1.104"),
        def("quit_app", ui, state<framework::App>("app")).to(app_windows::quit_app, "1.107"),
        def("set_window_route", ui, state<AppWindows>("windows"), window(), arg<Text>("route")).to(app_windows::set_window_route, "1.104"),
        def("show_screen", ui, webview_window(), state<framework::App>("app"), arg<bool>("on"))
            .to([](const CallingWindow& window, framework::App& app, bool on) {
                return desktop::os::show_screen::show_screen(app, window.label, on);
            }, "1.109"),
        def("update_check", waits, state<Update>("update")).to(update::update_check, "1.111"),
        def("update_restart", ui, state<Update>("update")).to(update::update_restart, "1.111"),
        def("update_state", ui, state<Update>("update")).to(update::update_state, "1.111"),

        // Subsystem 2: vault and workspace storage
        def("close_workspace", ui, state<VaultState>("vault")).to(vault::close_workspace, "2.102"),
        def("create_workspace", ui, state<VaultState>("vault"), arg<Text>("name"), arg<bool>("inPicked"))
            .to([](VaultState& v, Text name, bool in_picked) { return vault::create_workspace({std::move(name), in_picked}, v); }, "2.102"),
        def("forget_workspace", ui, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) { return vault::forget_workspace({std::move(path)}, v); }, "2.102"),
        def("list_recent_workspaces", ui, state<VaultState>("vault")).to(vault::list_recent_workspaces, "2.102"),
        def("open_picked_workspace", ui, state<VaultState>("vault")).to(vault::open_picked_workspace, "2.102"),
        def("open_vault_folder", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("which"))
            .to([](VaultState& v, Opener& o, Text which) { return vault::open_vault_folder({std::move(which)}, v, o); }, "2.102"),
        def("open_workspace", ui, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) { return vault::open_workspace({std::move(path)}, v); }, "2.102"),
        def("pick_vault_folder", waits, state<VaultState>("vault"), state<FolderDialog>("dialog")).to(vault::pick_vault_folder, "2.102"),
        def("pick_workspace_folder", waits, state<VaultState>("vault"), state<FolderDialog>("dialog")).to(vault::pick_workspace_folder, "2.102"),
        def("pick_workspace_location", waits, state<VaultState>("vault"), state<FolderDialog>("dialog")).to(vault::pick_workspace_location, "2.102"),
        def("relocate_vault", ui, state<VaultState>("vault"), state<framework::App>("app"))
            .to([](VaultState& v, framework::App& app) { return vault::relocate_vault(v, [&app] { app.restart(); }); }, "2.102"),
        def("reveal_kept_copy", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("name"))
            .to([](VaultState& v, Opener& o, Text name) { return vault::reveal_kept_copy({std::move(name)}, v, o); }, "2.102"),
        def("vault_status", ui, state<VaultState>("vault")).to(vault::vault_status, "2.102"),
        def("read_wiki_pages", waits, state<VaultState>("vault"), arg<Pairs>("pages"))
            .to([](VaultState& v, Pairs pages) { return vault::read_wiki_pages({page_keys(pages)}, v); }, "2.103"),
        def("remove_restore_temps", waits, state<VaultState>("vault"), arg<Pairs>("temps"))
            .to([](VaultState& v, Pairs temps) { return vault::remove_restore_temps({restore_temps(temps)}, v); }, "2.103"),
        def("stat_wiki_pages", waits, state<VaultState>("vault"), arg<Pairs>("pages"))
            .to([](VaultState& v, Pairs pages) { return vault::stat_wiki_pages({page_keys(pages)}, v); }, "2.103"),
        def("write_wiki_page", waits, state<VaultState>("vault"), arg<Text>("tree"), arg<Text>("id"), arg<Text>("text"))
            .to([](VaultState& v, Text tree, Text id, Text text) {
                return vault::write_wiki_page({std::move(tree), std::move(id), std::move(text)}, v);
            }, "2.103"),
        def("find_workspace_notes", waits, state<VaultState>("vault"), arg<Text>("name"), opt<bool>("files")).to(workspace::find_workspace_notes, "2.105"),
        def("list_tree_folder", waits, state<VaultState>("vault"), arg<Text>("dir"), opt<bool>("byTime")).to(workspace::list_tree_folder, "2.105"),
        def("list_workspace", waits, state<VaultState>("vault"), arg<Text>("dir")).to(workspace::list_workspace, "2.105"),
        def("list_workspace_files", waits, state<VaultState>("vault"), opt<U64>("limit"), opt<Text>("dir")).to(workspace::list_workspace_files, "2.105"),
        def("list_workspace_notes", waits, state<VaultState>("vault"), opt<bool>("files")).to(workspace::list_workspace_notes, "2.105"),
        // The five readers and two writers take `Opened` for "ext:" targets once its module lands;
        // until then they run without it and such targets answer "notOpened".
        def("read_workspace_document", ui, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) { return workspace::read_workspace_document(v, {}, path); }, "2.106"),
        def("read_workspace_file", ui, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) { return workspace::read_workspace_file(v, {}, path); }, "2.106"),
        def("read_workspace_image", ui, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) { return workspace::read_workspace_image(v, {}, path); }, "2.106"),
        def("read_workspace_pdf", ui, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) { return workspace::read_workspace_pdf(v, {}, path); }, "2.106"),
        def("workspace_file_stamp", ui, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) { return workspace::workspace_file_stamp(v, {}, path); }, "2.106"),
        def("workspace_image_limit", ui).to(workspace::workspace_image_limit, "2.106"),
        def("write_workspace_document", ui, state<VaultState>("vault"), request())
            .to([](VaultState& v, const IpcRequest& r) { return workspace::write_workspace_document(v, {}, r); }, "2.107"),
        def("write_workspace_text", ui, state<VaultState>("vault"), arg<Text>("path"), arg<Text>("content"), opt<bool>("recreate"))
            .to([](VaultState& v, Text path, Text content, std::optional<bool> recreate) {
                return workspace::write_workspace_text(v, {}, path, content, recreate);
            }, "2.107"),
        def("create_workspace_drawing", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name")).to(workspace::create_workspace_drawing, "2.108"),
        def("create_workspace_folder", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name")).to(workspace::create_workspace_folder, "2.108"),
        def("create_workspace_note", ui, state<VaultState>("vault"), arg<Text>("dir"), arg<Text>("name")).to(workspace::create_workspace_note, "2.108"),
        def("delete_workspace_entry", waits, state<VaultState>("vault"), arg<Text>("path"))
            .to([](VaultState& v, Text path) {
                static const auto trash = desktop::os::native_trash();
                return workspace::delete_workspace_entry(v, *trash, path);
            }, "2.108"),
        def("move_workspace_entry", ui, state<VaultState>("vault"), arg<Text>("path"), arg<Text>("dir")).to(workspace::move_workspace_entry, "2.108"),
        def("rename_workspace_entry", ui, state<VaultState>("vault"), arg<Text>("path"), arg<Text>("name")).to(workspace::rename_workspace_entry, "2.108"),
        def("reveal_wiki_entry", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("path")).to(workspace::reveal_wiki_entry, "2.108"),
        def("reveal_workspace_entry", ui, state<VaultState>("vault"), state<Opener>("opener"), arg<Text>("path")).to(workspace::reveal_workspace_entry, "2.108"),
        def("search_workspace", waits, state<VaultState>("vault"), arg<Texts>("terms"), opt<U64>("limit")).to(workspace::search_workspace, "2.109"),
        def("import_dropped", waits, state<VaultState>("vault"), state<Drops>("drops"), arg<Text>("dir"), arg<Texts>("paths")).to(transfer::import_dropped, "2.110"),
        def("read_dropped_image", ui, state<Drops>("drops"), arg<Text>("path")).to(transfer::read_dropped_image, "2.110"),
        def("attach_clipboard", waits, state<VaultState>("vault"), state<PendingAttachments>("pending"), state<Clipboard>("clipboard"), opt<Text>("text")).to(transfer::attach_clipboard, "2.111"),
        def("attach_dropped", ui, state<VaultState>("vault"), state<Drops>("drops"), state<PendingAttachments>("pending"), arg<Texts>("paths")).to(transfer::attach_dropped, "2.111"),
        def("attach_pending", waits, state<VaultState>("vault"), state<PendingAttachments>("pending"), state<AttachEvents>("events"), arg<OnConflictArg>("onConflict"))
            .to([](VaultState& v, PendingAttachments& p, AttachEvents& e, OnConflictArg on) { return transfer::attach_pending(v, p, on.value, e); }, "2.111"),
        def("check_attachments", ui, state<VaultState>("vault"), state<PendingAttachments>("pending")).to(transfer::check_attachments, "2.111"),
        def("pick_attachments", waits, state<VaultState>("vault"), state<PendingAttachments>("pending"), state<FilesDialog>("dialog")).to(transfer::pick_attachments, "2.111"),
        def("copy_workspace_file", waits, state<VaultState>("vault"), state<Opened>("opened"), state<Clipboard>("clipboard"), arg<Text>("path")).to(transfer::copy_workspace_file, "2.112"),
        def("paste_workspace_files", waits, state<VaultState>("vault"), state<Clipboard>("clipboard"), arg<Text>("dir")).to(transfer::paste_workspace_files, "2.112"),
        def("stage_pasted", ui, state<PendingAttachments>("pending"), request()).to(transfer::stage_pasted, "2.112"),
        def("drop_note_images", waits, state<VaultState>("vault"), state<Drops>("drops"), context(), arg<Texts>("paths"), opt<Text>("note"))
            .to([](VaultState& v, Drops& d, Call& call, Texts paths, std::optional<Text> note) {
                return transfer::drop_note_images(v, d, call.runtime(), paths, note);
            }, "2.113"),
        def("pick_note_files", waits, state<VaultState>("vault"), state<FilesDialog>("dialog"), context(), arg<Text>("kind"), opt<Text>("note"))
            .to([](VaultState& v, FilesDialog& dialog, Call& call, Text kind, std::optional<Text> note) {
                return transfer::pick_note_files(v, dialog, call.runtime(), kind, note);
            }, "2.113"),
        def("save_pasted_image", ui, state<VaultState>("vault"), request()).to(transfer::save_pasted_image, "2.113"),
        def("read_clipboard_png", waits, state<Clipboard>("clipboard"))
            .to([](Clipboard& clip) { auto png = clip.png(); return png ? Bytes(std::move(*png)) : Bytes {}; }, "2.115"),
        def("read_clipboard_text", waits, state<Clipboard>("clipboard")).to([](Clipboard& clip) { return clip.text(); }, "2.115"),
        def("read_system_font", waits, arg<Text>("path")).to([](Text path) { return fonts::read_system_font(fonts::system_list(), path); }, "2.115"),
        def("system_cjk_fonts", ui).to(fonts::system_cjk_fonts, "2.115"),
        def("add_opened_to_workspace", waits, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("key")).to(transfer::add_opened_to_workspace, "2.116"),
        def("open_opened_folder", ui, state<VaultState>("vault"), state<Opened>("opened"), arg<Text>("key")).to(opened::open_opened_folder, "2.116"),
        def("take_opened_files", waits, state<VaultState>("vault"), state<Opened>("opened")).to(opened::take_opened_files, "2.116"),
        def("media_relay", ui, state<MediaRelay>("relay")).to([](MediaRelay& relay) { return relay.media_base(); }, "2.117"),
        def("find_workspace_files", waits, state<VaultState>("vault"), window(), arg<Texts>("forms"), opt<U64>("limit")).to(workspace::find_workspace_files, "2.118"),
        def("prune_version_parts", waits, arg<Texts>("keep")).to([](Texts keep) { return file_versions::prune_version_parts(app_data(), keep); }, "2.123"),
        def("put_version_parts", waits, request()).to([](const IpcRequest& r) { return file_versions::put_version_parts(app_data(), r); }, "2.123"),
        def("read_version_parts", waits, arg<Texts>("hashes")).to([](Texts h) { return file_versions::read_version_parts(app_data(), h); }, "2.123"),
        def("version_parts_missing", waits, arg<Texts>("hashes"))
            .to([](Texts h) -> std::expected<Json, std::string> {
                auto missing = file_versions::version_parts_missing(app_data(), h);
                if (!missing)
                    return std::unexpected(missing.error());
                return Json(*missing);
            }, "2.123"),

        // Subsystems 4 and 5, routed unchanged (Parts 0.4, 0.5)
        def("agent_chat_holder", ui, state<Agents>("agents"), window(), arg<Text>("chat")).to(agent::agent_chat_holder, "0.4"),
        def("agent_claim_chat", ui, state<Agents>("agents"), window(), opt<Text>("chat")).to(agent::agent_claim_chat, "0.4"),
        def("agent_deepseek_key", waits, arg<Text>("key")).todo("0.4"),
        def("agent_login_cancel", ui, state<Agents>("agents"), window()).todo("0.4"),
        def("agent_login_code", ui, state<Agents>("agents"), window(), arg<Text>("code")).todo("0.4"),
        def("agent_login_start", waits, state<Agents>("agents"), window(), arg<Text>("provider")).todo("0.4"),
        def("agent_logout", waits, arg<Text>("provider")).todo("0.4"),
        def("agent_mcp_bridge", ui, state<Relay>("relay"), window()).to(mcp::agent_mcp_bridge, "0.4"),
        def("agent_opencode_fork", waits, state<Agents>("agents"), window(), arg<U64>("run"), arg<Text>("session")).todo("0.4"),
        def("agent_opencode_key", waits, arg<Text>("key")).todo("0.4"),
        def("agent_path_settled", waits).to(agent::agent_path_settled, "0.4"),
        def("agent_providers", waits).todo("0.4"),
        def("agent_start", waits, state<Agents>("agents"), state<VaultState>("vault"), window(), arg<Json>("opts")).todo("0.4"),
        def("agent_stop", ui, state<Agents>("agents"), arg<U64>("run")).to(agent::agent_stop, "0.4"),
        def("agent_stop_all", ui, state<Agents>("agents"), window()).to(agent::agent_stop_all, "0.4"),
        def("agent_write", ui, state<Agents>("agents"), arg<U64>("run"), arg<Text>("line")).to(agent::agent_write, "0.4"),
        def("mcp_ready", ui, state<Relay>("relay")).to(mcp::mcp_ready, "0.4"),
        def("mcp_reply", waits, state<Relay>("relay"), arg<U64>("conn"), arg<Text>("line")).to(mcp::mcp_reply, "0.4"),
        def("oauth_cancel", ui, state<OAuth>("oauth"), arg<U64>("id")).todo("0.5"),
        def("oauth_finish", ui, state<OAuth>("oauth"), arg<U64>("id"), arg<bool>("ok")).todo("0.5"),
        def("oauth_listen", ui, state<OAuth>("oauth"), arg<Text>("lang")).todo("0.5"),
        def("oauth_wait", waits, state<OAuth>("oauth"), window(), arg<U64>("id")).todo("0.5"),
        def("spell_check", waits, arg<Text>("text"), arg<Texts>("languages")).todo("0.5"),
        def("spell_suggest", waits, arg<Text>("word"), arg<Texts>("languages")).todo("0.5"),
        def("web_bookmark_capture", waits, arg<Text>("id")).todo("0.5"),
        def("web_bookmark_scroll", waits, arg<Text>("id"), arg<double>("y"), arg<double>("ratio"), arg<Text>("quote")).todo("0.5"),
        def("web_close", ui, arg<Text>("id")).todo("0.5"),
        def("web_go", ui, arg<Text>("id"), arg<Text>("to")).todo("0.5"),
        def("web_open", waits, window(), arg<Text>("id"), arg<Text>("url"), arg<double>("x"), arg<double>("y"), arg<double>("width"), arg<double>("height"), opt<Text>("ask"), opt<Text>("copy")).todo("0.5"),
        def("web_open_file", waits, state<VaultState>("vault"), window(), arg<Text>("id"), arg<Text>("path"), arg<double>("x"), arg<double>("y"), arg<double>("width"), arg<double>("height"), opt<Text>("ask"), opt<Text>("bookmark"), opt<Text>("copy")).todo("0.5"),
        def("web_place", ui, arg<Text>("id"), arg<double>("x"), arg<double>("y"), arg<double>("width"), arg<double>("height"), arg<bool>("visible")).todo("0.5"),
        def("web_reveal_download", ui, arg<Text>("path")).todo("0.5"),
        def("web_save", waits, state<VaultState>("vault"), arg<Text>("id"), arg<Text>("title")).todo("0.5"),
        def("youtube_relay", ui).todo("0.5"),
    };
}

}
