#pragma once
// The application: one GtkApplication, its windows and web views, the app scheme serving the
// asset table, IPC from the pages, events to the pages, hooks and run events.
// Only the implementation names GTK or WebKit types.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/assets.hpp"
#include "framework/ipc.hpp"
#include "framework/plugin.hpp"
#include "framework/window.hpp"

namespace app_lib::framework {

class App;
class Window;

struct AppConfig {
    std::string identifier; // reverse-DNS name ("org.example.app"): names the folders and the D-Bus name
    std::string product_name;
    std::vector<WindowDefinition> windows; // created when the loop is ready
    const AssetTable* assets {nullptr}; // served under the app scheme; must outlive the App
    // Pages load from <scheme>://localhost/; the page globals are named after it (page_globals()).
    std::string scheme;
    bool automation {false}; // allow WebKit automation (WebDriver)
    bool unique {true}; // a second launch hands over to the first
    bool developer_extras {false}; // the web inspector in app windows
    bool console_to_stdout {false}; // pages' console messages on standard output
    // A file named on the command line: a second launch of a unique app hands it to the first,
    // which reports it as an Open run event.
    std::optional<std::filesystem::path> open_argument;
    // Printing a page writes this PDF file without the print dialog (tests).
    std::optional<std::filesystem::path> print_to_file;
    // Web process extensions of the app windows' context (never the web tabs'): the folder
    // WebKit loads them from and the text each one is initialised with.
    std::optional<std::filesystem::path> web_extensions;
    std::string web_extensions_data;
};

// The globals the framework defines in every app page, named after the app scheme ("app"):
// `__APP_DESKTOP__` (the window's label), `__app_event(name, payload)` (receives events),
// `__app_listen(handler)` (hands queued and later events to the interface) and
// `__app_ipc(command, argsText)` (small JSON calls over the message channel, which WebKit
// carries as the script message handler `appIpc`).
struct PageGlobals {
    std::string desktop;
    std::string event;
    std::string listen;
    std::string ipc;
    std::string ipc_handler;
};
[[nodiscard]] PageGlobals page_globals(std::string_view scheme);

enum class PageLoad { Started, Finished };

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved };
struct WindowEvent {
    WindowEventKind kind;
    bool close_prevented {false};
    void prevent_close() { close_prevented = true; }
};

enum class RunEventKind { Ready, ExitRequested, Exit, Reopen, Open };
struct RunEvent {
    RunEventKind kind;
    bool has_visible_windows {false}; // Reopen, Open
    std::vector<std::filesystem::path> paths {}; // Open: the files a later launch handed over
};

class ChildView;

// A web view of an app window. UI thread only.
class WebView {
public:
    virtual ~WebView() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;
    [[nodiscard]] virtual Window& window() = 0;
    virtual void load_url(const std::string& url) = 0;
    virtual void reload() = 0;
    [[nodiscard]] virtual std::string url() const = 0;
    // Runs script in the page; `done` gets the JSON-encoded result or an error text.
    virtual void evaluate(
        const std::string& script, std::function<void(std::expected<std::string, std::string>)> done) = 0;
    // Runs `function_body` as an async function in the page (it may `await` and must `return`);
    // `done` gets the JSON-encoded value it resolves to, or the rejection's text.
    virtual void call_async(
        const std::string& function_body, std::function<void(std::expected<std::string, std::string>)> done) = 0;
    virtual void set_zoom(double factor) = 0;
    virtual void focus() = 0; // gives the view the keyboard focus
    [[nodiscard]] virtual void* native() const = 0; // WebKitWebView*
};

// A child view's rectangle in the owner page's CSS pixels, from the top-left corner of the
// window's content; the framework scales it by the owner page's zoom level.
struct ChildFrame {
    double x {0};
    double y {0};
    double width {1};
    double height {1};
};

// The value a script evaluation resolved to: a string as it is, anything else as JSON text.
struct Evaluated {
    bool is_string {false};
    std::string text;
};
using EvaluateDone = std::function<void(std::expected<Evaluated, std::string>)>;

// What a child view asks of its owner. Each runs on the UI thread; a missing one allows
// (navigation), downloads nothing (requested) or does nothing.
struct ChildHandlers {
    // Every navigation of every frame, redirects included; false leaves the current page.
    std::function<bool(ChildView&, const std::string& url)> navigation;
    // The page asked for a new window (window.open, a link with a target). Always refused.
    std::function<void(ChildView&, const std::string& url)> new_window;
    // A page of the view started or finished loading; `url` is the view's address.
    std::function<void(ChildView&, PageLoad, const std::string& url)> load;
    std::function<void(ChildView&, const std::string& title)> title;
    // A download asked for `url` with the server's suggested file name: the file to write,
    // or none to refuse it.
    std::function<std::optional<std::filesystem::path>(
        ChildView&, const std::string& url, const std::string& suggested_name)>
        download_requested;
    // A download ended; `written` is where the file went, when known.
    std::function<void(
        ChildView&, const std::string& url, const std::optional<std::filesystem::path>& written, bool ok)>
        download_finished;
};

struct ChildDefinition {
    std::string label; // unique among every window and child view
    std::string url {"about:blank"};
    ChildFrame frame;
    ChildHandlers handlers;
};

// A web view laid over its window's own page, in a web context of its own: persistent data
// under the app's data and cache folders ("web-tabs"), none of the app's schemes, init
// scripts or automation, no clipboard access for scripts, no file access from file pages.
// Every response it cannot show, and every attachment, is downloaded. It dies with its
// window. UI thread only.
class ChildView {
public:
    virtual ~ChildView() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;
    [[nodiscard]] virtual Window& window() = 0;
    [[nodiscard]] virtual std::string url() const = 0;
    [[nodiscard]] virtual std::string title() const = 0;
    // The MIME type of the shown main resource, "" when unknown.
    [[nodiscard]] virtual std::string mime_type() const = 0;
    virtual void navigate(const std::string& url) = 0;
    virtual void reload() = 0;
    // Destroys the view and frees its label at once; the object is gone afterwards.
    virtual void close() = 0;
    virtual void show() = 0;
    virtual void hide() = 0; // keeps the page, its position and its size
    virtual void place(const ChildFrame& frame) = 0;
    [[nodiscard]] virtual ChildFrame frame() const = 0;
    [[nodiscard]] virtual bool is_visible() const = 0;
    virtual void focus() = 0;
    // Runs `body` as the body of an async function in the main frame, in the named isolated
    // world (`world` empty: the page's own). `done` runs once: with the value, the error's
    // text, or "timeout" when nothing came within `limit` (a later answer is dropped).
    virtual void evaluate(
        const std::string& body, const std::string& world, std::chrono::milliseconds limit, EvaluateDone done) = 0;
    // A script for the main frame of every document started from now on, at document start,
    // in the named isolated world.
    virtual void add_user_script(const std::string& source, const std::string& world) = 0;
    [[nodiscard]] virtual void* native() const = 0; // WebKitWebView*
};

// A native window holding one web view. UI thread only.
class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;
    [[nodiscard]] virtual WebView& webview() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void unminimize() = 0;
    virtual void close() = 0; // asks; a close request can be prevented
    virtual void destroy() = 0; // ends the window
    virtual void center() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_fullscreen(bool on) = 0;
    // Lets the window follow the pointer, from where the primary button went down on its web view,
    // while that button stays held; nothing once it is up.
    virtual void start_dragging() = 0;
    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_fullscreen() const = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    [[nodiscard]] virtual bool is_focused() const = 0;
    [[nodiscard]] virtual LogicalSize size() const = 0;
    [[nodiscard]] virtual void* native() const = 0; // GtkWindow*
    // Adds a child view over the page, shown at its frame; refused when the label is taken.
    [[nodiscard]] virtual std::expected<ChildView*, std::string> add_child(ChildDefinition definition) = 0;
    [[nodiscard]] virtual std::vector<ChildView*> children() = 0;
};

using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using PageLoadHook = std::function<void(WebView&, PageLoad)>;
// Return false to block a navigation. `main_frame` is false for sub-frame loads.
using NavigationHook = std::function<bool(WebView&, const std::string& url, bool main_frame)>;
// A page of an app window started a download (a link with `download`, a blob): the file to
// write, which the hook has just made empty for it, or none to refuse the download. Without the
// hook app windows download nothing.
using DownloadHook = std::function<std::optional<std::filesystem::path>(
    const std::string& label, const std::string& url, const std::string& suggested_name)>;
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
using RunEventHook = std::function<void(App&, const RunEvent&)>;
// The authority's check of a plug-in call: a refusal text, or none to allow it.
using PluginAuthority =
    std::function<std::optional<std::string>(const IpcRequest&, std::string_view plugin, std::string_view cmd)>;

struct SchemeRequest {
    std::string uri;
    std::string path;
    std::string method;
    std::string webview_label; // "" when not from a known web view
    std::vector<std::pair<std::string, std::string>> headers;
};
struct SchemeResponse {
    int status {200};
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
};
// Settles a scheme request once, from any thread.
using SchemeRespond = std::function<void(SchemeResponse&&)>;
using SchemeHandler = std::function<void(SchemeRequest&&, SchemeRespond)>;

class App {
public:
    // UI thread (the thread that will run the loop). Fails when no display can be opened.
    [[nodiscard]] static std::expected<std::unique_ptr<App>, std::string> create(AppConfig config);
    virtual ~App() = default;

    // Assembly, before run(). UI thread.
    virtual void set_ipc_handler(IpcHandler handler) = 0;
    virtual void set_plugin_authority(PluginAuthority authority) = 0;
    virtual void add_plugin(std::unique_ptr<Plugin> plugin) = 0;
    virtual void register_scheme(const std::string& name, SchemeHandler handler) = 0;
    virtual void add_init_script(std::string script) = 0; // every app web view, at document start
    virtual void on_setup(SetupHook hook) = 0;
    virtual void on_page_load(PageLoadHook hook) = 0;
    virtual void on_navigation(NavigationHook hook) = 0;
    virtual void on_download(DownloadHook hook) = 0;
    virtual void on_window_event(WindowEventHook hook) = 0;
    virtual void on_run_event(RunEventHook hook) = 0;

    // Runs the loop; returns the exit status once the loop has ended (after the Exit event).
    virtual int run(int argc, char** argv) = 0;

    // UI thread.
    [[nodiscard]] virtual Window* window(std::string_view label) = 0;
    // The child view of that label in any window.
    [[nodiscard]] virtual ChildView* child(std::string_view label) = 0;
    [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
    [[nodiscard]] virtual std::expected<Window*, std::string> create_window(const WindowDefinition& definition) = 0;
    [[nodiscard]] virtual const AppConfig& config() const = 0;

    // Any thread. Events go to app windows only, in posting order per web view.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
    virtual void emit_to_focused(const std::string& event, const Json& payload) = 0;
    // Shows a desktop notification; failures are ignored.
    virtual void notify(const std::string& id, const std::string& title, const std::string& body) = 0;
    // Ends the loop with `code`; restart() ends it and starts the executable again.
    virtual void exit(int code) = 0;
    virtual void restart() = 0;

    [[nodiscard]] virtual const std::filesystem::path& data_dir() const = 0; // $XDG_DATA_HOME/<id>
    [[nodiscard]] virtual const std::filesystem::path& config_dir() const = 0; // $XDG_CONFIG_HOME/<id>
    [[nodiscard]] virtual const std::filesystem::path& cache_dir() const = 0; // $XDG_CACHE_HOME/<id>
};

// The folders of an identifier, from the XDG base directories. Pure apart from the environment.
[[nodiscard]] std::filesystem::path app_data_dir(std::string_view identifier);
[[nodiscard]] std::filesystem::path app_config_dir(std::string_view identifier);
[[nodiscard]] std::filesystem::path app_cache_dir(std::string_view identifier);

// The script that defines the page globals for a web view. `decoration_layout` (the desktop's
// "left:right" list of window buttons) is given to pages that draw their window's title bar.
[[nodiscard]] std::string desktop_init_script(const PageGlobals& globals, std::string_view label,
    std::optional<std::string_view> decoration_layout = std::nullopt);
// Script that delivers one event to a page.
[[nodiscard]] std::string event_script(const PageGlobals& globals, std::string_view event, const Json& payload);

}
