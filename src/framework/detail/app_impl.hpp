/*
 * Ties GTK windows and WebKit views to the App, Window and WebView interfaces. AppImpl owns the
 * windows by label, each window owns its page's view and its child views, and windows and views
 * hold plain references back up, so an owner has to outlive what it owns. GTK and WebKit callbacks
 * are static members that get their object through `self`. Scheme requests come in through the
 * public part of AppImpl: label_of names the calling view, dispatch_ipc passes the call on, and
 * take_parked hands out an answer that the page fetches with a second request.
 */
#pragma once
// Private: the GTK/WebKit implementation of App, Window and WebView.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/detail/child_view.hpp"
#include "framework/gobject.hpp"

namespace app_lib::framework::detail {

class AppImpl;

// The GObject data key under which a web view carries its label.
inline constexpr const char* kLabelKey = "framework-label";
// The folder under the data and cache folders where child views keep their website data.
inline constexpr const char* kChildDataFolder = "web-tabs";

// Holds plain references to its app and window, so both must outlive it. For a window's page this
// follows from ownership: AppImpl::m_windows owns the window, whose m_webview owns this object.
class WebViewImpl final : public WebView {
public:
    WebViewImpl(AppImpl& app, Window& window, std::string label, WebKitWebView* view);
    ~WebViewImpl() override;
    const std::string& label() const override { return m_label; }
    Window& window() override { return m_window; }
    void load_url(const std::string& url) override;
    void reload() override;
    std::string url() const override;
    void evaluate(
        const std::string& script, std::function<void(std::expected<std::string, std::string>)> done) override;
    void call_async(
        const std::string& function_body, std::function<void(std::expected<std::string, std::string>)> done) override;
    void set_zoom(double factor) override;
    void focus() override;
    // Hands out the bare pointer without adding a reference; a caller that keeps it beyond this
    // object's life must take its own.
    void* native() const override { return m_view; }
    WebKitWebView* view() const { return m_view; }

private:
    AppImpl& m_app;
    Window& m_window;
    std::string m_label;
    WebKitWebView* m_view; // one reference of ours besides the widget tree's
};

// Members go in reverse order of declaration, so child views still in m_children are destroyed
// before m_webview. m_window and m_overlay are bare pointers: destroying this object's members
// does not release the GTK widgets behind them.
class WindowImpl final : public Window {
public:
    WindowImpl(AppImpl& app, const WindowDefinition& def);
    ~WindowImpl() override;
    const std::string& label() const override { return m_label; }
    // Dereferences without a check, as webview_impl does, so neither may be called before
    // m_webview is set.
    WebView& webview() override { return *m_webview; }
    void show() override;
    void hide() override;
    void focus() override;
    void unminimize() override;
    void close() override;
    void destroy() override;
    void center() override;
    void set_title(const std::string& title) override;
    void set_fullscreen(bool on) override;
    void start_dragging() override;
    bool is_visible() const override;
    // This and is_minimized answer from stored flags without asking GTK, so they are only as
    // current as the last write to the flag.
    bool is_fullscreen() const override { return m_fullscreen; }
    bool is_minimized() const override { return m_minimized; }
    bool is_focused() const override;
    LogicalSize size() const override;
    void* native() const override { return m_window; }
    // The pointer in the result is borrowed. m_children stores unique_ptrs, so adding further
    // children may move the pointers but not the child views themselves.
    std::expected<ChildView*, std::string> add_child(ChildDefinition definition) override;
    std::vector<ChildView*> children() override;
    WebViewImpl& webview_impl() { return *m_webview; }
    // Destroys one child view and frees its label.
    void remove_child(ChildViewImpl* child);

private:
    // Has the shape of GtkOverlay's get-child-position handler: it writes the child's rectangle
    // through `allocation`, and returning TRUE makes the overlay use it, while FALSE leaves the
    // placing to the overlay's own rules.
    static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self);
    void drop_children();
    // For GTK's delete-event, returning TRUE keeps the window, and FALSE lets GTK go on to destroy
    // it.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static void on_theme_color(GObject* view, GParamSpec*, gpointer self);
    static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);

    AppImpl& m_app;
    std::string m_label;
    GtkWindow* m_window {nullptr};
    GtkOverlay* m_overlay {nullptr}; // the page view as main child, child views over it
    std::unique_ptr<WebViewImpl> m_webview;
    GRef<GtkCssProvider> m_chrome_css;
    // GTK begins a window move from the root coordinates and timestamp of a button press. Root
    // coordinates are relative to the screen, so they do not depend on which widget got the press.
    struct Press {
        int x_root, y_root;
        guint32 time;
    };
    std::optional<Press> m_press; // the last primary press on the web view
    // Owns the child views. AppImpl::m_children refers to child views by plain pointer, so an
    // entry there must not outlast its object here.
    std::vector<std::unique_ptr<ChildViewImpl>> m_children;
    bool m_fullscreen {false};
    bool m_minimized {false};
    bool m_destroyed {false};
    LogicalSize m_last_size {0, 0};
};

// Its address is given to WebKit as user data by install_app_scheme and kept in pending body
// reads, so the object must stay in place and alive for as long as scheme requests can arrive or
// be in progress.
class AppImpl final : public App {
public:
    explicit AppImpl(AppConfig config);
    ~AppImpl() override;

    // There is one slot for the handler, and the same goes for the authority and the hooks below:
    // a second call replaces the first. Init scripts differ, as each call appends and the order of
    // the calls is kept.
    void set_ipc_handler(IpcHandler handler) override { m_ipc = std::move(handler); }
    void set_plugin_authority(PluginAuthority authority) override { m_authority = std::move(authority); }
    void add_plugin(std::unique_ptr<Plugin> plugin) override;
    void register_scheme(const std::string& name, SchemeHandler handler) override;
    void add_init_script(std::string script) override { m_init_scripts.push_back(std::move(script)); }
    void on_setup(SetupHook hook) override { m_setup = std::move(hook); }
    void on_page_load(PageLoadHook hook) override { m_page_load = std::move(hook); }
    void on_navigation(NavigationHook hook) override { m_navigation = std::move(hook); }
    void on_download(DownloadHook hook) override { m_download = std::move(hook); }
    void on_window_event(WindowEventHook hook) override { m_window_event = std::move(hook); }
    void on_run_event(RunEventHook hook) override { m_run_event = std::move(hook); }
    int run(int argc, char** argv) override;

    Window* window(std::string_view label) override;
    ChildView* child(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    std::expected<Window*, std::string> create_window(const WindowDefinition& definition) override;
    const AppConfig& config() const override { return m_config; }

    void emit(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    void emit_to_focused(const std::string& event, const Json& payload) override;
    void notify(const std::string& id, const std::string& title, const std::string& body) override;
    void exit(int code) override;
    void restart() override;

    const std::filesystem::path& data_dir() const override { return m_data_dir; }
    const std::filesystem::path& config_dir() const override { return m_config_dir; }
    const std::filesystem::path& cache_dir() const override { return m_cache_dir; }

    // Used by windows, web views and the scheme (UI thread).
    WebKitWebContext* context() const { return m_context.get(); }
    WebKitWebView* new_web_view(const std::string& label, const WindowDefinition& def);
    // A child view's web view in the child context (made on first use); floating.
    WebKitWebView* new_child_web_view();
    // The child-view registry across windows: a label is taken by a window or a child view.
    bool label_taken(std::string_view label) const;
    void child_added(ChildViewImpl& child);
    void child_removed(const std::string& label);
    void window_event(Window& window, WindowEvent& event);
    void window_destroyed(const std::string& label);
    void page_load(WebView& view, PageLoad what);
    bool navigation(WebView& view, const std::string& url, bool main_frame);
    // The scheme code takes a caller's label from here, from the view that WebKit names for the
    // request, and not from anything the page sends.
    std::string label_of(WebKitWebView* view) const;
    // Both arguments are moved in. The responder that app_scheme.cpp builds may be called from any
    // thread, during this call or long after it, as it brings the answer to the UI thread itself.
    void dispatch_ipc(IpcRequest&& request, Responder&& responder);
    // The table is read on the worker threads of app_scheme.cpp, up to four at once, so serving
    // must allow concurrent calls and the table must outlive the queued jobs.
    const AssetTable* assets() const { return m_config.assets; }
    const std::string& origin() const { return m_origin; }
    const PageGlobals& globals() const { return m_globals; }
    // Answers of channel calls kept until their page takes them through the app scheme; a
    // page that starts loading, or whose window goes, drops its own.
    std::uint64_t park(const std::string& label, IpcOutcome&& outcome);
    // The ticket alone is not enough: serve_answer also passes the label of the view that asks. An
    // empty result becomes a 400 reply there.
    std::optional<IpcOutcome> take_parked(const std::string& label, std::uint64_t ticket);
    std::string start_url(const WindowDefinition& def) const;

private:
    static void on_activate(GApplication*, gpointer self);
    static void on_open(GApplication*, GFile** files, gint count, const gchar* hint, gpointer self);
    static GtkWidget* on_automation_create(WebKitAutomationSession*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static void on_app_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    void ready();
    void deliver(const std::string& label, const std::string& script);

    AppConfig m_config;
    std::filesystem::path m_data_dir, m_config_dir, m_cache_dir;
    GRef<GtkApplication> m_gtk_app;
    // Both the app scheme and the custom schemes are registered on this context. The install
    // functions do not touch m_child_context.
    GRef<WebKitWebContext> m_context;
    GRef<WebKitWebContext> m_child_context;
    // A lookup index that owns nothing. It is declared before m_windows, so when the members are
    // destroyed it still exists while the windows and their child views go. std::less<> lets a
    // string_view be looked up without building a string.
    std::map<std::string, ChildViewImpl*, std::less<>> m_children;
    std::map<std::string, std::unique_ptr<WindowImpl>, std::less<>> m_windows;
    std::map<std::string, std::unique_ptr<Plugin>, std::less<>> m_plugins;
    std::vector<std::string> m_init_scripts;
    IpcHandler m_ipc;
    PluginAuthority m_authority;
    SetupHook m_setup;
    PageLoadHook m_page_load;
    NavigationHook m_navigation;
    DownloadHook m_download;
    WindowEventHook m_window_event;
    RunEventHook m_run_event;
    bool m_ready {false};
    int m_exit_code {0};
    bool m_restart {false};
    std::string m_exe_path;
    PageGlobals m_globals;
    std::string m_origin; // of the app scheme's pages
    std::vector<std::string> m_argv;
    std::vector<std::pair<std::string, SchemeHandler>> m_schemes;
    struct Parked {
        // Kept beside the outcome because the map's key is the ticket alone; without it, nothing
        // would tell which page an answer belongs to.
        std::string label;
        IpcOutcome outcome;
    };
    std::map<std::uint64_t, Parked> m_parked;
    std::uint64_t m_next_ticket {1};
    void drop_parked(std::string_view label);
};

}
