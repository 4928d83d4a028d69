/*
 * Runs the GTK application around a set of WebKit windows: it starts and ends the main loop,
 * builds the web views, and carries calls, events and downloads between pages and the program.
 * run() enters the loop, and the first activate or open signal leads to ready(), which builds the
 * web context, installs the schemes, creates the configured windows and then calls the setup hook.
 * Windows are owned by m_windows and found by label, and the same label ties page calls, parked
 * answers and downloads to them. Child views live in a separate context and are tracked without
 * being owned. Events, notifications and exit requests go through post() before they touch the
 * windows or the application.
 */
#include "framework/detail/app_impl.hpp"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <glib-unix.h>
#include <spdlog/spdlog.h>

#include "base/window_label.hpp"
#include "framework/detail/app_scheme.hpp"
#include "framework/detail/ipc_channel.hpp"
#include "framework/ipc_access.hpp"
#include "framework/thread.hpp"

namespace app_lib::framework::detail {

namespace {
// Resolves the running program through /proc. An empty result means the link could not be read,
// and run() then skips the restart.
std::string executable_path()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}
}

AppImpl::AppImpl(AppConfig config)
    : m_config(std::move(config))
    , m_data_dir(app_data_dir(m_config.identifier))
    , m_config_dir(app_config_dir(m_config.identifier))
    , m_cache_dir(app_cache_dir(m_config.identifier))
    , m_exe_path(executable_path())
    , m_globals(page_globals(m_config.scheme))
    , m_origin(app_origin(m_config.scheme))
{
    // The constructing thread is recorded as the UI thread, so this object must be created on the
    // thread that will call run().
    mark_ui_thread();
}

AppImpl::~AppImpl()
{
    // Windows hold a reference to this object, so they are destroyed here, while the remaining
    // members still exist.
    m_windows.clear();
}

// Child views share one context, built on first use, and with it one cookie store and cache. The
// view is returned with GTK's floating reference, so the caller has to put it in a container or
// take ownership of it.
WebKitWebView* AppImpl::new_child_web_view()
{
    if (!m_child_context) {
        // Persistent, so cookies and sign-ins of pages survive; apart from the app's own data.
        auto data = m_data_dir / kChildDataFolder;
        auto cache = m_cache_dir / kChildDataFolder;
        std::error_code ec;
        std::filesystem::create_directories(data, ec);
        std::filesystem::create_directories(cache, ec);
        GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        m_child_context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
        webkit_web_context_set_cache_model(m_child_context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(m_child_context.get()),
            (data / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_signal_connect(m_child_context.get(), "download-started", G_CALLBACK(on_download_started), this);
    }
    // Each child view gets its own script manager, and nothing is added to it here: neither the
    // start-up scripts nor the IPC channel that new_web_view() installs.
    GRef<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", m_child_context.get(), "user-content-manager", scripts.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, m_config.developer_extras);
    return view;
}

// Covers windows and child views together, because label_of() yields a bare label that does not
// tell which of the two a view belongs to.
bool AppImpl::label_taken(std::string_view label) const
{
    return m_windows.contains(label) || m_children.contains(label);
}

// The map stores a plain pointer, so child_removed() must be called before the child is destroyed;
// otherwise the download handlers and child() would reach a dead object.
void AppImpl::child_added(ChildViewImpl& child)
{
    m_children[child.label()] = &child;
}

void AppImpl::child_removed(const std::string& label)
{
    if (auto it = m_children.find(label); it != m_children.end())
        m_children.erase(it);
}

ChildView* AppImpl::child(std::string_view label)
{
    auto it = m_children.find(label);
    return it == m_children.end() ? nullptr : it->second;
}

namespace {
// What a download keeps from its start to its end.
struct DownloadRecord {
    std::string label;
    std::string url;
    bool failed {false};
};
}

// Follows a child view's download from start to end. The callbacks run later and the child may be
// closed by then, so they keep its label and look the child up again each time instead of holding
// a pointer to it.
void AppImpl::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    auto* app = static_cast<AppImpl*>(self);
    auto record = std::make_unique<DownloadRecord>();
    record->label = app->label_of(webkit_download_get_web_view(download));
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    record->url = uri ? uri : "";
    auto* raw = record.get();
    // The download owns the record and frees it when it is itself finalized, so the raw pointer
    // stays valid in the signal handlers below.
    g_object_set_data_full(
        G_OBJECT(download), "download-record", record.release(),
        +[](gpointer p) { std::unique_ptr<DownloadRecord> drop(static_cast<DownloadRecord*>(p)); });
    struct Ctx {
        AppImpl* app;
        DownloadRecord* record;
    };
    // Each connection that uses drop_ctx needs its own Ctx, since the closure frees it on
    // disconnect. Sharing one between "decide-destination" and "finished" would free it twice.
    auto* ctx = std::make_unique<Ctx>(Ctx {app, raw}).release();
    auto drop_ctx = +[](gpointer p, GClosure*) { std::unique_ptr<Ctx> drop(static_cast<Ctx*>(p)); };
    g_signal_connect_data(download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer p) -> gboolean {
            auto* c = static_cast<Ctx*>(p);
            auto* child =
                c->app->m_children.contains(c->record->label) ? c->app->m_children[c->record->label] : nullptr;
            std::optional<std::filesystem::path> to;
            // The child's hook picks the target path. A closed child, a missing hook or an empty
            // answer leaves `to` unset, and the download is cancelled.
            if (child && child->handlers().download_requested)
                to = child->handlers().download_requested(*child, c->record->url, suggested ? suggested : "");
            if (!to) {
                webkit_download_cancel(d);
                return TRUE;
            }
            // WebKit's destination is given as a URI; the plain path is the fallback when the
            // conversion fails, as it does for a relative path.
            GPtr<char> uri(g_filename_to_uri(to->c_str(), nullptr, nullptr));
            webkit_download_set_destination(d, uri ? uri.get() : to->c_str());
            return TRUE;
        }),
        ctx, drop_ctx, GConnectFlags(0));
    // WebKit emits "failed" before "finished", a cancelled download included, so the flag is
    // already set when the end is reported below.
    g_signal_connect(download, "failed",
        G_CALLBACK(+[](WebKitDownload*, GError*, gpointer p) { static_cast<DownloadRecord*>(p)->failed = true; }), raw);
    auto* fin = std::make_unique<Ctx>(Ctx {app, raw}).release();
    g_signal_connect_data(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
        auto* c = static_cast<Ctx*>(p);
        auto it = c->app->m_children.find(c->record->label);
        if (it == c->app->m_children.end() || !it->second->handlers().download_finished)
            return;
        std::optional<std::filesystem::path> written;
        if (const char* dest = webkit_download_get_destination(d)) {
            // The destination may read back as a file URI or as a plain path, and both end up as
            // an allocated string that GPtr frees. Without a usable destination `written` stays
            // empty.
            GPtr<char> path(
                g_str_has_prefix(dest, "file:") ? g_filename_from_uri(dest, nullptr, nullptr) : g_strdup(dest));
            if (path && *path)
                written = std::filesystem::path(path.get());
        }
        it->second->handlers().download_finished(*it->second, c->record->url, written, !c->record->failed);
    }),
        fin, drop_ctx, GConnectFlags(0));
}

// The counterpart for pages in the app's own windows: one application-wide hook chooses the path,
// and the end of the download is not reported. The window is looked up when the destination is
// asked for, so a download whose window has closed by then is cancelled.
void AppImpl::on_app_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    auto* app = static_cast<AppImpl*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    struct Ask {
        AppImpl* app;
        std::string label;
        std::string url;
    };
    auto* ask = std::make_unique<Ask>(Ask {app, app->label_of(webkit_download_get_web_view(download)), uri ? uri : ""})
                    .release();
    g_signal_connect_data(download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer p) -> gboolean {
            auto* a = static_cast<Ask*>(p);
            std::optional<std::filesystem::path> to;
            if (a->app->m_download && a->app->m_windows.contains(a->label))
                to = a->app->m_download(a->label, a->url, suggested ? suggested : "");
            if (!to) {
                webkit_download_cancel(d);
                return TRUE;
            }
            webkit_download_set_allow_overwrite(d, TRUE); // the hook made this file for the download
            GPtr<char> file_uri(g_filename_to_uri(to->c_str(), nullptr, nullptr));
            webkit_download_set_destination(d, file_uri ? file_uri.get() : to->c_str());
            return TRUE;
        }),
        ask, +[](gpointer p, GClosure*) { std::unique_ptr<Ask> drop(static_cast<Ask*>(p)); }, GConnectFlags(0));
}

void AppImpl::add_plugin(std::unique_ptr<Plugin> plugin)
{
    // The name is copied before the plugin is moved into the map. A second plugin with the same
    // name replaces the first.
    auto name = std::string(plugin->name());
    m_plugins[name] = std::move(plugin);
}

// Handlers are only collected here and get installed in ready(), so a scheme has to be registered
// before the application starts.
void AppImpl::register_scheme(const std::string& name, SchemeHandler handler)
{
    m_schemes.emplace_back(name, std::move(handler));
}

// Blocks until the application quits and returns the process exit code. A requested restart
// replaces the process and does not return unless execv fails.
int AppImpl::run(int argc, char** argv)
{
    // The full argument list is kept for a restart, which passes it on unchanged.
    for (int i = 0; i < argc; ++i)
        m_argv.emplace_back(argv[i]);
    // A unique app takes a file argument through GApplication, so that a second launch hands it
    // to the first; the path is made absolute, so it never reads as an option.
    std::string open_path;
    if (m_config.unique && m_config.open_argument) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(*m_config.open_argument, ec);
        if (!ec)
            open_path = absolute.string();
    }
    // A unique app takes files from later launches even when it was started without one.
    int flags = m_config.unique ? G_APPLICATION_HANDLES_OPEN : G_APPLICATION_NON_UNIQUE;
    m_gtk_app.reset(gtk_application_new(m_config.identifier.c_str(), GApplicationFlags(flags)));
    g_signal_connect(m_gtk_app.get(), "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(m_gtk_app.get(), "open", G_CALLBACK(on_open), this);
    // GLib calls this from the main loop and not from the signal context, so it may allocate and
    // post work. G_SOURCE_CONTINUE keeps the source installed for further signals.
    auto on_signal = +[](gpointer self) -> gboolean {
        static_cast<AppImpl*>(self)->exit(0);
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_unix_signal_add(SIGINT, on_signal, this);

    // Our own arguments are not GApplication's business: hand it the program name and the file only.
    char* gapp_argv[] = {argv[0], open_path.empty() ? nullptr : open_path.data(), nullptr};
    // The count matches the array above: 1 for the program name alone, 2 with a file. With a file
    // GApplication emits "open", without one "activate".
    int status = g_application_run(G_APPLICATION(m_gtk_app.get()), open_path.empty() ? 1 : 2, gapp_argv);
    // A launch that handed over to an already running instance never became ready, so it sends no
    // Exit event.
    if (m_ready && m_run_event)
        m_run_event(*this, RunEvent {RunEventKind::Exit});
    // Windows are closed before the restart because execv replaces the process without running
    // destructors.
    m_windows.clear();
    if (m_restart && !m_exe_path.empty()) {
        std::vector<char*> args;
        for (auto& a : m_argv)
            args.push_back(a.data());
        // execv finds the end of the list by this null entry.
        args.push_back(nullptr);
        execv(m_exe_path.c_str(), args.data());
        std::fprintf(stderr, "could not restart %s\n", m_exe_path.c_str());
    }
    // An exit code set by the program wins; GApplication's status counts only when that code is 0.
    // Status 1 with code 0 gives 1, and status 0 with code 101 gives 101.
    return status != 0 && m_exit_code == 0 ? status : m_exit_code;
}

void AppImpl::on_activate(GApplication*, gpointer self)
{
    auto* app = static_cast<AppImpl*>(self);
    // The first activation is the start-up. Later ones come from another launch of a unique app
    // and become a Reopen event that tells whether a window was visible.
    if (!app->m_ready) {
        app->ready();
        return;
    }
    bool visible = false;
    for (auto& [label, w] : app->m_windows)
        visible = visible || w->is_visible();
    if (app->m_run_event)
        app->m_run_event(*app, RunEvent {RunEventKind::Reopen, visible});
}

// The first launch's own file is opened by the application at start-up; later launches'
// files arrive here as an Open run event.
void AppImpl::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self)
{
    auto* app = static_cast<AppImpl*>(self);
    if (!app->m_ready) {
        app->ready();
        return;
    }
    RunEvent event {RunEventKind::Open};
    for (gint i = 0; i < count; ++i)
        if (gchar* path = g_file_get_path(files[i])) {
            event.paths.emplace_back(path);
            g_free(path);
        }
    for (auto& [label, w] : app->m_windows)
        event.has_visible_windows = event.has_visible_windows || w->is_visible();
    if (app->m_run_event)
        app->m_run_event(*app, event);
}

// Start-up proper, run once from the first activate or open signal. The order matters: windows
// need the context, and their first pages load through the schemes, so both are in place before a
// window is created.
void AppImpl::ready()
{
    // Set first, so that a further activate or open signal is handled as a later launch and does
    // not build everything again.
    m_ready = true;
    g_application_hold(G_APPLICATION(m_gtk_app.get())); // hidden windows keep the program running

    std::error_code ec;
    std::filesystem::create_directories(m_data_dir, ec);
    // Website data (local storage, caches) lives directly in the local data folder.
    GRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", m_data_dir.c_str(), "base-cache-directory", m_data_dir.c_str(), nullptr));
    m_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (m_config.web_extensions) {
        webkit_web_context_set_web_extensions_directory(m_context.get(), m_config.web_extensions->c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            m_context.get(), g_variant_new_string(m_config.web_extensions_data.c_str()));
    }
    install_app_scheme(*this, m_config.scheme);
    for (auto& [name, handler] : m_schemes)
        install_custom_scheme(*this, name, handler);
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_app_download_started), this);
    if (m_config.automation) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    // A window that cannot be built is logged and skipped; the others and the setup hook still go
    // ahead.
    for (const auto& def : m_config.windows) {
        if (!def.create)
            continue;
        if (auto made = create_window(def); !made)
            spdlog::error("[app] window {} could not be built: {}", def.label, made.error());
    }
    if (m_setup) {
        // A failed setup quits with code 101 and sends no Ready event. Since m_ready is already
        // true, run() still sends Exit.
        if (auto result = m_setup(*this); !result) {
            std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
            m_exit_code = 101;
            g_application_quit(G_APPLICATION(m_gtk_app.get()));
            return;
        }
    }
    if (m_run_event)
        m_run_event(*this, RunEvent {RunEventKind::Ready});
}

void AppImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, static_cast<AppImpl*>(self)->m_config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference to the info, so the one made here is given up.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create), self);
}

GtkWidget* AppImpl::on_automation_create(WebKitAutomationSession*, gpointer self)
{
    // The driver takes over the main window's web view.
    auto* app = static_cast<AppImpl*>(self);
    // Without a window labelled "main" the driver gets null and has no view to control.
    auto it = app->m_windows.find("main");
    if (it == app->m_windows.end())
        return nullptr;
    return GTK_WIDGET(it->second->webview_impl().view());
}

// Builds the view for a window in the app's context, with its scripts in place before any page
// loads. As with child views, the caller receives a floating reference.
WebKitWebView* AppImpl::new_web_view(const std::string& label, const WindowDefinition& def)
{
    GRef<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
    auto add = [&](const std::string& source, WebKitUserContentInjectedFrames frames) {
        auto* s = webkit_user_script_new(
            source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts.get(), s);
        webkit_user_script_unref(s);
    };
    std::optional<std::string> layout;
    // The desktop's button layout is read only for decorated windows with an overlay title bar.
    // Otherwise `layout` stays unset, which differs from an empty layout.
    if (def.decorations && def.title_bar_style == TitleBarStyle::Overlay) {
        gchar* raw = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &raw, nullptr);
        GPtr<gchar> owned(raw);
        layout = raw ? raw : "";
    }
    // Scripts run in the order they are added, so the framework's own script precedes the
    // registered ones. They go to the top frame only; frames embedded in a page do not receive
    // them.
    add(desktop_init_script(m_globals, label, layout), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    for (const auto& s : m_init_scripts)
        add(s, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);

    bool automated = m_config.automation;
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
        "user-content-manager", scripts.get(), "is-controlled-by-automation", automated, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !def.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, m_config.developer_extras);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_config.console_to_stdout);
    if (def.background_color) {
        auto c = *def.background_color;
        // GdkRGBA takes channels from 0 to 1, hence the division: 255 becomes 1.0 and 51 becomes
        // 0.2.
        GdkRGBA rgba {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
        webkit_web_view_set_background_color(view, &rgba);
    }
    // The label decides whether a page can call the program: a window whose label is not an app
    // window label gets no IPC channel.
    if (base::is_app_window_label(label))
        install_ipc_channel(*this, scripts.get(), view, label);
    return view;
}

std::string AppImpl::start_url(const WindowDefinition& def) const
{
    if (def.url.find("://") != std::string::npos)
        return def.url;
    std::string path = def.url == "index.html" ? "" : def.url;
    if (path.starts_with('/'))
        path.erase(0, 1);
    return m_config.scheme + "://localhost/" + path;
}

Window* AppImpl::window(std::string_view label)
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

std::vector<std::string> AppImpl::window_labels() const
{
    std::vector<std::string> out;
    for (const auto& [label, w] : m_windows)
        out.push_back(label);
    return out;
}

// Needs a non-empty, unused window label and the context made in ready(), so a call before
// start-up is refused. The returned pointer is owned by m_windows and ends with
// window_destroyed().
std::expected<Window*, std::string> AppImpl::create_window(const WindowDefinition& definition)
{
    if (definition.label.empty())
        return std::unexpected("a window needs a label");
    if (m_windows.contains(definition.label))
        return std::unexpected(fmt::format("a window with the label `{}` already exists", definition.label));
    if (!m_context)
        return std::unexpected("the application is not ready");
    auto w = std::make_unique<WindowImpl>(*this, definition);
    auto* raw = w.get();
    gtk_application_add_window(m_gtk_app.get(), GTK_WINDOW(raw->native()));
    m_windows.emplace(definition.label, std::move(w));
    return raw;
}

void AppImpl::window_event(Window& window, WindowEvent& event)
{
    if (m_window_event)
        m_window_event(window, event);
}

void AppImpl::window_destroyed(const std::string& label)
{
    // The window leaves the map before the event is emitted, so the event reaches the remaining
    // app windows and not the one that closed.
    m_windows.erase(label);
    drop_parked(label);
    if (base::is_app_window_label(label))
        emit("window-destroyed", Json {{"label", label}});
}

void AppImpl::page_load(WebView& view, PageLoad what)
{
    if (what == PageLoad::Started)
        drop_parked(view.label());
    if (m_page_load)
        m_page_load(view, what);
}

bool AppImpl::navigation(WebView& view, const std::string& url, bool main_frame)
{
    // Without a hook every navigation is allowed.
    return m_navigation ? m_navigation(view, url, main_frame) : true;
}

std::string AppImpl::label_of(WebKitWebView* view) const
{
    if (!view)
        return {};
    // The label is read from data attached to the view object. A null view or one without a label
    // gives an empty string, which create_window() never accepts as a window label.
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey));
    return label ? label : "";
}

// Routes a page's call either to a plugin or to the installed command handler. Each path passes
// the responder on or rejects it, so the call is not silently lost here.
void AppImpl::dispatch_ipc(IpcRequest&& request, Responder&& responder)
{
    std::string_view plugin, cmd;
    if (split_plugin_command(request.command, plugin, cmd)) {
        // The authority is asked before the plugin is looked up, so a refused caller gets the
        // refusal whether or not the plugin exists. Without an authority, plugin calls go straight
        // through; commands outside plugins never reach this check.
        if (m_authority) {
            if (auto refusal = m_authority(request, plugin, cmd)) {
                responder.reject(*refusal);
                return;
            }
        }
        auto it = m_plugins.find(plugin);
        if (it == m_plugins.end()) {
            responder.reject(fmt::format("plugin {} not found", plugin));
            return;
        }
        // `cmd` is a view, so its text is copied before the request is moved away on the next
        // line.
        std::string command(cmd);
        it->second->handle(command, std::move(request), std::move(responder));
        return;
    }
    if (!m_ipc) {
        responder.reject("no command handler is installed");
        return;
    }
    m_ipc(std::move(request), std::move(responder));
}

// Keeps an outcome until the page fetches it by ticket. Tickets count upwards and are not reused
// when an entry is taken.
std::uint64_t AppImpl::park(const std::string& label, IpcOutcome&& outcome)
{
    auto ticket = m_next_ticket++;
    m_parked.emplace(ticket, Parked {label, std::move(outcome)});
    return ticket;
}

std::optional<IpcOutcome> AppImpl::take_parked(const std::string& label, std::uint64_t ticket)
{
    auto it = m_parked.find(ticket);
    // The ticket must belong to the asking label. A mismatch looks the same as an unknown ticket
    // and leaves the entry for its owner; a match removes it, so it can be taken once.
    if (it == m_parked.end() || it->second.label != label)
        return std::nullopt;
    auto outcome = std::move(it->second.outcome);
    m_parked.erase(it);
    return outcome;
}

void AppImpl::drop_parked(std::string_view label)
{
    std::erase_if(m_parked, [&](const auto& entry) { return entry.second.label == label; });
}

// Runs a script in the window's page and ignores its result. A window that has gone in the
// meantime is no error.
void AppImpl::deliver(const std::string& label, const std::string& script)
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return;
    webkit_web_view_evaluate_javascript(it->second->webview_impl().view(), script.c_str(), gssize(script.size()),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void AppImpl::emit(const std::string& event, const Json& payload)
{
    // The script text is built before posting, so the payload need not outlive the call. The
    // windows are gone through when the task runs, so one opened or closed in between is counted
    // as it is then.
    post([this, script = event_script(m_globals, event, payload)] {
        for (auto& [label, w] : m_windows)
            if (base::is_app_window_label(label))
                deliver(label, script);
    });
}

void AppImpl::emit_to(const std::string& label, const std::string& event, const Json& payload)
{
    if (!base::is_app_window_label(label))
        return; // never to web tabs
    post([this, label, script = event_script(m_globals, event, payload)] { deliver(label, script); });
}

void AppImpl::emit_to_focused(const std::string& event, const Json& payload)
{
    post([this, script = event_script(m_globals, event, payload)] {
        // Focus is judged when the task runs, not when the event was emitted; with no app window
        // focused the event goes nowhere.
        for (auto& [label, w] : m_windows)
            if (base::is_app_window_label(label) && w->is_focused())
                deliver(label, script);
    });
}

void AppImpl::notify(const std::string& id, const std::string& title, const std::string& body)
{
    post([this, id, title, body] {
        if (!m_gtk_app)
            return;
        GRef<GNotification> n(g_notification_new(title.c_str()));
        g_notification_set_body(n.get(), body.c_str());
        // The id identifies the notification to the desktop: sending another with the same id
        // replaces the earlier one.
        g_application_send_notification(G_APPLICATION(m_gtk_app.get()), id.c_str(), n.get());
    });
}

// Quitting makes g_application_run() return in run(), which then sends Exit and handles a restart.
// The ExitRequested hook is told beforehand but has no return value that could stop the quit.
void AppImpl::exit(int code)
{
    post([this, code] {
        m_exit_code = code;
        if (m_run_event)
            m_run_event(*this, RunEvent {RunEventKind::ExitRequested});
        if (m_gtk_app)
            g_application_quit(G_APPLICATION(m_gtk_app.get()));
    });
}

void AppImpl::restart()
{
    // The flag is posted ahead of the exit request, so that run() finds it set once the loop has
    // ended.
    post([this] { m_restart = true; });
    exit(0);
}

}
