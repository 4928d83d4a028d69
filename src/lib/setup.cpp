/*
 * Assembles the desktop application around one Services object. assemble runs first and registers
 * the states, plug-ins and hooks that need nothing from disk; the setup it installs as a hook
 * later opens the vault, grants its folders, and starts the agents, the MCP relay and the shell.
 * Because part of the states appear only in setup, the hooks look them up at each event with
 * try_get and mostly skip the work when one is absent. The Wiring in Services must be filled
 * before the app windows are registered, since that call takes a copy of it.
 */
#include "lib/setup.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <spdlog/spdlog.h>

#include "desktop/agent/agent.hpp"
#include "desktop/app_windows/app_windows.hpp"
#include "desktop/mcp/mcp.hpp"
#include "desktop/media/media.hpp"
#include "desktop/media_relay/media_relay.hpp"
#include "desktop/oauth/oauth.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/os/clipboard.hpp"
#include "desktop/os/dialogs.hpp"
#include "desktop/os/dirs.hpp"
#include "desktop/os/facts.hpp"
#include "desktop/os/files_dialog.hpp"
#include "desktop/os/opener.hpp"
#include "desktop/os/window.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/web/web.hpp"
#include "desktop/workspace/workspace.hpp"
#include "framework/plugins/app/app_plugin.hpp"
#include "framework/plugins/event/event_plugin.hpp"
#include "framework/plugins/fs/fs_plugin.hpp"
#include "framework/plugins/notification/notification_plugin.hpp"
#include "framework/plugins/opener/opener_plugin.hpp"
#include "framework/plugins/path/path_plugin.hpp"
#include "framework/plugins/sql/sql_plugin.hpp"
#include "framework/thread.hpp"
#include "framework/window_ops.hpp"
#include "lib/nav_guard.hpp"
#include "lib/notice.hpp"
#include "lib/window_wiring.hpp"
#include "shell_plugin/varzo_shell.hpp"

namespace app_lib {

namespace {

// Agent and MCP events reach the pages through the application.
class AppEventSink final : public desktop::agent::EventSink {
public:
    explicit AppEventSink(framework::App& app)
        : m_app(app)
    { }
    void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override
    {
        m_app.emit_to(std::string(label), std::string(event), payload);
    }
    void emit_to_app_pages(std::string_view event, const nlohmann::ordered_json& payload) override
    {
        m_app.emit(std::string(event), payload);
    }

private:
    // Held as a plain reference: the application has to outlive this sink, which the agents and
    // the MCP relay share.
    framework::App& m_app;
};

// Init scripts of the page-script plug-in go into every app web view.
class AppPageScripts final : public varzo_shell::PageScripts {
public:
    explicit AppPageScripts(framework::App& app)
        : m_app(app)
    { }
    void add_initialization_script(std::string source) override { m_app.add_init_script(std::move(source)); }
    void evaluate(std::string_view label, std::string script, Done done) override
    {
        auto* window = m_app.window(label);
        // An unknown label is answered at once, so `done` can run before evaluate returns; callers
        // must not count on a later call.
        if (!window) {
            done(std::unexpected(std::string("no web view labelled ") + std::string(label)));
            return;
        }
        window->webview().evaluate(script, std::move(done));
    }

private:
    framework::App& m_app;
};

// The first close of the main window hides it and says once where the program went.
void main_close_requested(Services& s, framework::Window& window)
{
    // Hiding comes before the marker check, so every close request hides the window, while the
    // notice depends on the marker.
    desktop::os::hide_window(*s.app, window);
    std::error_code ec;
    auto marker = s.app->data_dir() / kCloseNoticeMarker;
    // Only a marker whose metadata can be read ends here; a failed check shows the notice.
    if (std::filesystem::exists(marker, ec))
        return;
    // Errors are ignored from here on. If the folder or the marker cannot be made, the notice
    // still appears, and appears again at the next close because the marker is still absent.
    std::filesystem::create_directories(marker.parent_path(), ec);
    {
        // Opening the stream is enough to create the empty marker; the end of the block closes it
        // before the notice is sent.
        std::ofstream touch(marker, std::ios::trunc);
    }
    s.app->notify(
        "tray-hint", std::string(kCloseNoticeTitle), std::string(close_notice_body(desktop::os::system_language())));
}

// The plug-ins the page calls directly, each checked against the grants first.
void add_plugins(Services& s)
{
    namespace p = framework::plugins;
    auto authority = s.authority;
    auto& runtime = *s.runtime;
    // Made before the window and webview plug-ins, which both take it by reference, and kept in
    // Services so that it outlives this function.
    s.window_ops = framework::make_window_ops(*s.app);
    s.app->add_plugin(std::make_unique<p::sql::SqlPlugin>(
        std::make_shared<p::sql::Databases>(authority->dirs().app_config()), runtime));
    s.app->add_plugin(std::make_unique<p::fs::FsPlugin>(authority, runtime));
    s.app->add_plugin(std::make_unique<p::path::PathPlugin>(authority->dirs()));
    s.app->add_plugin(std::make_unique<p::app::AppPlugin>(p::app::AppInfo {
        s.manifest->product.product_name, s.manifest->product.version, s.manifest->product.identifier}));
    s.app->add_plugin(std::make_unique<p::opener::OpenerPlugin>(authority, p::opener::make_gio_opener(), runtime));
    s.app->add_init_script(p::opener::kLinkScript);
    s.app->add_plugin(std::make_unique<p::notification::NotificationPlugin>(p::notification::make_gio_notifier()));
    s.app->add_plugin(std::make_unique<p::window::WindowPlugin>(*s.window_ops));
    s.app->add_plugin(std::make_unique<p::window::WebviewPlugin>(*s.window_ops));
    s.app->add_plugin(std::make_unique<p::event::EventPlugin>(*s.app));
}

// Drops, pending attachments, opened files, the pasteboard, the file dialog, attachment
// progress and the media scheme and relay. Before the app windows are registered, so their
// wiring records drops.
void add_transfer(Services& s)
{
    auto& states = *s.states;
    // One object serves both sides: windows write to it through on_drop, and commands find it as a
    // state. Each drop replaces the list of the one before, so paths do not pile up.
    auto drops = std::make_shared<desktop::workspace::Drops>();
    states.manage(drops);
    s.wiring.on_drop = [drops](std::vector<std::string> paths) { drops->replace(std::move(paths)); };
    states.manage(std::make_shared<desktop::workspace::PendingAttachments>());
    auto opened = std::make_shared<desktop::opened::Opened>();
    // The result is dropped because no "open-file" event is sent from here, unlike in
    // hand_over_opened; the path waits in the state registered just below.
    if (s.opened_argument)
        (void)opened->hand_over(*s.opened_argument);
    states.manage(opened);
    states.manage<desktop::os::Clipboard>(desktop::os::native_clipboard());
    states.manage<desktop::os::FilesDialog>(desktop::os::native_files_dialog());
    // The callback copies this pointer instead of capturing `s`, a reference parameter of this
    // function.
    auto* app = s.app;
    states.manage(
        std::make_shared<desktop::workspace::transfer::AttachEvents>(desktop::workspace::transfer::AttachEvents {
            [app](const framework::Json& progress) { app->emit("attach-progress", progress); }}));
    states.manage(std::make_shared<desktop::media_relay::MediaRelay>(states));
    s.app->register_scheme("workspace-media", desktop::media::scheme_handler(states, *s.runtime));
}

// Runs from the setup hook. The first failing step ends it with its error text, and the states
// registered up to then stay registered. The order matters: the agents need the sink, the relay
// needs the agents, and the shell comes after both.
std::expected<void, std::string> setup(Services& s)
{
    auto& states = *s.states;

    desktop::vault::InitPlaces places;
    places.data = s.app->data_dir();
    places.documents = desktop::os::documents_dir();
    places.home = desktop::os::home_dir();
    auto vault = desktop::vault::init(places);
    if (!vault)
        return std::unexpected(vault.error());
    // The task gets its own copy of the config, because the original is moved into VaultState
    // right after. The time is taken here, not when a worker picks the task up, so the sweep's
    // limit is the start of the program even if the task waits.
    s.runtime->spawn_blocking([config = vault->config, before = std::chrono::system_clock::now()] {
        desktop::vault::sweep_leftovers(config, before);
    });
    states.manage(std::make_shared<desktop::vault::VaultState>(vault->config_path, std::move(vault->config)));
    // The scope is still intact, since only the config was moved out of `vault`. The file and
    // opener plug-ins were given this same authority earlier, so grants added now apply to them
    // too.
    for (const auto& root : vault->scope)
        s.authority->allow_directory(root, true);

    auto sink = std::make_shared<AppEventSink>(*s.app);
    // agent_start asks the endpoint how an agent starts the bridge for its window.
    auto agents = std::make_shared<desktop::agent::Agents>(
        sink, [states = s.states](const std::string& window) -> std::expected<nlohmann::ordered_json, std::string> {
            // Looked up at each call because the relay is itself built from these agents and does
            // not exist yet. A call that comes before the relay is registered gets "not started".
            auto relay = states->try_get<desktop::mcp::Relay>();
            if (!relay)
                return std::unexpected(std::string("not started"));
            return desktop::mcp::bridge_launch(*relay, window);
        });
    auto relay = desktop::mcp::init(sink, agents, s.app->data_dir());
    if (!relay)
        return std::unexpected(relay.error());
    states.manage(*relay);
    // Only with web extensions does the relay get a page port, which is why the page-load hook
    // checks for one before using it.
    if (s.app->config().web_extensions)
        (*relay)->set_page_port(desktop::mcp::web_page_port([app = s.app]() -> void* {
            // The window is looked up each time the port asks, so no pointer to a view is kept
            // here; without a "main" window the answer is null.
            auto* window = app->window("main");
            return window ? window->webview().native() : nullptr;
        }));

    if (auto shell = setup_shell(*s.app, states, *s.manifest, s.wiring); !shell)
        return shell;
    // Registered last, so a setup that failed earlier leaves no Agents state, and the hook for
    // destroyed windows then skips them.
    states.manage(agents);
    return {};
}

}

// The pointers in `services` must be set by now. The application is registered as a state through
// a shared pointer whose deleter does nothing, so dropping the registry does not destroy it.
void assemble(Services& services)
{
    // The hooks below capture this pointer and read `services` when their event comes, so the
    // object must stay at its address while events can arrive.
    auto* s = &services;
    // Commands that act on the application itself (quit, restart, screen mode) take it as a state.
    s->states->manage(std::shared_ptr<framework::App>(s->app, [](framework::App*) {}));
    s->states->manage<desktop::os::FolderDialog>(desktop::os::native_folder_dialog());
    s->states->manage<desktop::os::Opener>(desktop::os::native_opener());
    s->states->manage(std::make_shared<desktop::oauth::OAuth>());

    add_transfer(*s);
    // Must be set before the next call, which copies the wiring for windows built later. An icon
    // set after it would reach only the windows that setup_shell wires from `s->wiring`.
    s->wiring.icon = s->manifest->default_icon;
    register_app_windows(*s->app, *s->states, s->wiring);
    add_plugins(*s);

    // The script is installed while the plug-in is still owned here. VarzoShell::setup keeps no
    // reference to `scripts`, so a local object is enough.
    auto shell = varzo_shell::init();
    AppPageScripts scripts(*s->app);
    shell->setup(scripts);
    s->app->add_plugin(std::move(shell));

    s->app->on_window_event([s](framework::Window& window, framework::WindowEvent& event) {
        // Closing "main" never destroys it through this path: the request is prevented and the
        // window hidden. The event still goes on to shell_window_event afterwards.
        if (window.label() == "main" && event.kind == framework::WindowEventKind::CloseRequested) {
            event.prevent_close();
            main_close_requested(*s, window);
        }
        shell_window_event(*s->states, window, event);
        // The agents learn of a destroyed window by its label, after the shell has handled the
        // event.
        if (event.kind == framework::WindowEventKind::Destroyed)
            if (auto agents = s->states->try_get<desktop::agent::Agents>())
                desktop::agent::on_window_destroyed(agents.get(), window.label());
    });
    s->app->on_run_event([s](framework::App& app, const framework::RunEvent& event) {
        switch (event.kind) {
        case framework::RunEventKind::Exit:
            desktop::agent::kill_all_runs(s->states->try_get<desktop::agent::Agents>().get());
            break;
        case framework::RunEventKind::Reopen:
            shell_reopen(app, event.has_visible_windows);
            break;
        case framework::RunEventKind::Open:
            hand_over_opened(app, *s->states, event.paths);
            break;
        default:
            break;
        }
    });
    // App windows show only the interface, the loopback relay and the embed player.
    s->app->on_navigation([s](framework::WebView& view, const std::string& url, bool) {
        // Passed as a function so that the port is read at the moment of the check. The relay may
        // start after this hook is installed, and there is no port while it is not running.
        RelayPort relay_port = [s]() -> std::optional<std::uint16_t> {
            auto relay = s->states->try_get<desktop::media_relay::MediaRelay>();
            return relay ? relay->running_port() : std::nullopt;
        };
        return nav_guard(view.label(), url, s->app->config().scheme, relay_port);
    });
    // App windows download only what the interface made (the JSON export), into the download folder.
    s->app->on_download([s](const std::string&, const std::string& url, const std::string& suggested) {
        return desktop::app_windows::app_download_destination(desktop::app_windows::app_download_folder(), url,
            s->app->config().scheme + "://localhost", suggested);
    });
    s->app->on_setup([s](framework::App&) { return setup(*s); });
    s->app->on_page_load([s](framework::WebView& view, framework::PageLoad what) {
        // Only the start of a load counts, so one load is handled once. Loads in views labelled
        // "web-..." end here, as each would otherwise close the pages of its window.
        if (what != framework::PageLoad::Started || view.label().starts_with("web-"))
            return;
        // Only a load of the main view is reported to the relay, and to the page port when one was
        // set; the closing of pages below applies to every view that gets this far.
        if (view.label() == "main")
            if (auto relay = s->states->try_get<desktop::mcp::Relay>()) {
                desktop::mcp::page_loading(*relay);
                if (auto port = relay->page_port())
                    port->page_loading();
            }
        // A reloaded interface opens its tabs again: none of an earlier life of the page stays.
        desktop::web::close_pages_of(view.window());
    });
}

}
