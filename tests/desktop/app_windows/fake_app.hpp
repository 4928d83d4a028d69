/*
 * FakeApp owns its windows by label, and each window owns its web view and child views; references
 * back from child to window and from window to app require the app to outlive them all. Tests
 * prepare state through add(), mutable_config() and fail_builds, call the code under test, and
 * then read the request lists, built, destroyed and events(). What other threads may report
 * (events, exits, notices, restarts) sits behind a mutex, while the public containers have none
 * and belong to the test thread.
 */
#pragma once
// An App without GTK: windows are records of the requests made to them; events are recorded.
// Use from the test thread, marked as the UI thread; pump() runs posted tasks.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

#include "framework/app.hpp"
#include "framework/thread.hpp"

namespace varzo_test {

class FakeWindow;

// Keeps the last address loaded and the number of focus calls. Reload, zoom and scripts leave no
// trace.
class FakeWebView final : public app_lib::framework::WebView {
public:
    FakeWebView(std::string label, app_lib::framework::Window& window)
        : m_label(std::move(label))
        , m_window(window)
    { }
    const std::string& label() const override { return m_label; }
    app_lib::framework::Window& window() override { return m_window; }
    void load_url(const std::string& url) override { loaded = url; }
    void reload() override { }
    std::string url() const override { return loaded; }
    // The callback is dropped without being called, here and in call_async, so code that waits for
    // a result gets none from this view.
    void evaluate(const std::string&, std::function<void(std::expected<std::string, std::string>)>) override { }
    void call_async(const std::string&, std::function<void(std::expected<std::string, std::string>)>) override { }
    void set_zoom(double) override { }
    void focus() override { ++focused; }
    void* native() const override { return nullptr; }
    std::string loaded;
    int focused {0};

private:
    std::string m_label;
    app_lib::framework::Window& m_window;
};

class FakeApp;

// A child view that records the requests made to it; its handlers are the ones it was made with.
class FakeChildView final : public app_lib::framework::ChildView {
public:
    FakeChildView(app_lib::framework::ChildDefinition def, app_lib::framework::Window& window)
        : def(std::move(def))
        , m_window(window)
    {
        // The parameter of the same name has been moved from by now, so the member has to be named
        // through this.
        address = this->def.url;
    }
    const std::string& label() const override { return def.label; }
    app_lib::framework::Window& window() override { return m_window; }
    std::string url() const override { return address; }
    std::string title() const override { return {}; }
    std::string mime_type() const override { return {}; }
    void navigate(const std::string& url) override
    {
        requests.push_back("navigate " + url);
        // Only the current address changes; def.url keeps the one the view was made with.
        address = url;
    }
    void reload() override { requests.push_back("reload"); }
    // Defined further down, as it needs the complete FakeWindow.
    void close() override;
    void show() override
    {
        requests.push_back("show");
        visible = true;
    }
    void hide() override
    {
        requests.push_back("hide");
        visible = false;
    }
    void place(const app_lib::framework::ChildFrame& f) override
    {
        requests.push_back("place");
        // Written back into the definition, so frame() returns the latest place and not the first.
        def.frame = f;
    }
    app_lib::framework::ChildFrame frame() const override { return def.frame; }
    bool is_visible() const override { return visible; }
    void focus() override { requests.push_back("focus"); }
    void evaluate(const std::string& body, const std::string& world, std::chrono::milliseconds,
        app_lib::framework::EvaluateDone done) override
    {
        requests.push_back("evaluate " + world + " " + body);
        // Answers at once, inside the call, with an error. A caller must not hold a lock that its
        // handler takes as well.
        if (done)
            done(std::unexpected(std::string("no page")));
    }
    void add_user_script(const std::string&, const std::string& world) override
    {
        // Only the world is noted, so a test can tell where a script went but not what it said.
        requests.push_back("script " + world);
    }
    void* native() const override { return nullptr; }

    app_lib::framework::ChildDefinition def;
    std::string address;
    std::vector<std::string> requests;
    bool visible {true};

private:
    app_lib::framework::Window& m_window;
};

// Records what was asked of the window, in order. Only visible and fullscreen follow the calls.
class FakeWindow final : public app_lib::framework::Window {
public:
    // The label is copied for the window and then moved into the view. This relies on m_label
    // being declared before m_view, since members are initialized in that order.
    FakeWindow(FakeApp& app, std::string label)
        : m_app(app)
        , m_label(label)
        , m_view(std::move(label), *this)
    { }
    const std::string& label() const override { return m_label; }
    app_lib::framework::WebView& webview() override { return m_view; }
    void show() override
    {
        requests.push_back("show");
        visible = true;
    }
    void hide() override
    {
        requests.push_back("hide");
        visible = false;
    }
    void focus() override { requests.push_back("focus"); }
    void unminimize() override { requests.push_back("unminimize"); }
    // Only noted: no CloseRequested event follows, so a test that needs one has to send it itself.
    void close() override { requests.push_back("close"); }
    void destroy() override;
    void center() override { requests.push_back("center"); }
    void set_title(const std::string&) override { }
    void set_fullscreen(bool on) override
    {
        requests.push_back(on ? "fullscreen" : "unfullscreen");
        fullscreen = on;
    }
    void start_dragging() override { requests.push_back("start_dragging"); }
    bool is_visible() const override { return visible; }
    bool is_fullscreen() const override { return fullscreen; }
    bool is_minimized() const override { return false; }
    bool is_focused() const override { return focused; }
    app_lib::framework::LogicalSize size() const override { return {800, 600}; }
    void* native() const override { return nullptr; }
    std::expected<app_lib::framework::ChildView*, std::string> add_child(
        app_lib::framework::ChildDefinition definition) override;
    std::vector<app_lib::framework::ChildView*> children() override
    {
        // The pointers remain owned by kids and are valid until the child is closed or the window
        // goes.
        std::vector<app_lib::framework::ChildView*> out;
        for (auto& c : kids)
            out.push_back(c.get());
        return out;
    }
    void remove_child(app_lib::framework::ChildView* child)
    {
        // Erasing the entry destroys the view, so the pointer passed in is dead afterwards.
        std::erase_if(kids, [&](auto& c) { return c.get() == child; });
    }

    std::vector<std::unique_ptr<FakeChildView>> kids;
    std::vector<std::string> requests;
    bool visible {true};
    bool fullscreen {false};
    // Not changed by focus(); a test sets it by hand.
    bool focused {false};
    FakeWebView& view() { return m_view; }

private:
    FakeApp& m_app;
    std::string m_label;
    FakeWebView m_view;
};

// One event sent through the app. The target is a window's label, or the word "focused" for
// emit_to_focused, which does not look up a real window.
struct Emitted {
    std::string target; // "*" for every window
    std::string event;
    app_lib::framework::Json payload;
};

class FakeApp final : public app_lib::framework::App {
public:
    FakeApp()
    {
        // Marks the constructing thread, so the app has to be made on the thread that will pump.
        app_lib::framework::mark_ui_thread();
        m_config.scheme = "varzo";
    }
    // Handlers and hooks given here and in the functions below are dropped. Nothing calls them
    // back, and tests call the handlers directly instead.
    void set_ipc_handler(app_lib::framework::IpcHandler) override { }
    void set_plugin_authority(app_lib::framework::PluginAuthority) override { }
    void add_plugin(std::unique_ptr<app_lib::framework::Plugin>) override { }
    void register_scheme(const std::string&, app_lib::framework::SchemeHandler) override { }
    void add_init_script(std::string) override { }
    void on_setup(app_lib::framework::SetupHook) override { }
    void on_page_load(app_lib::framework::PageLoadHook) override { }
    void on_navigation(app_lib::framework::NavigationHook) override { }
    void on_download(app_lib::framework::DownloadHook) override { }
    void on_window_event(app_lib::framework::WindowEventHook) override { }
    void on_run_event(app_lib::framework::RunEventHook) override { }
    int run(int, char**) override { return 0; }

    app_lib::framework::Window* window(std::string_view label) override
    {
        // The map is keyed by std::string and has no lookup by view, so a string is built first.
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : it->second.get();
    }
    app_lib::framework::ChildView* child(std::string_view label) override
    {
        // Searches the children of every window. add_child keeps labels unique across the app, so
        // the first match is the only one.
        for (auto& [l, w] : windows)
            for (auto& c : w->kids)
                if (c->label() == label)
                    return c.get();
        return nullptr;
    }
    std::vector<std::string> window_labels() const override
    {
        std::vector<std::string> out;
        for (const auto& [l, w] : windows)
            out.push_back(l);
        return out;
    }
    std::expected<app_lib::framework::Window*, std::string> create_window(
        const app_lib::framework::WindowDefinition& def) override
    {
        // A refused build is not entered in built, which therefore lists only windows that were
        // made.
        if (fail_builds)
            return std::unexpected(std::string("no display"));
        built.push_back(def);
        return &add(def.label);
    }
    const app_lib::framework::AppConfig& config() const override { return m_config; }
    app_lib::framework::AppConfig& mutable_config() { return m_config; }

    void emit(const std::string& event, const app_lib::framework::Json& payload) override
    {
        record({"*", event, payload});
    }
    void emit_to(const std::string& label, const std::string& event, const app_lib::framework::Json& payload) override
    {
        record({label, event, payload});
    }
    void emit_to_focused(const std::string& event, const app_lib::framework::Json& payload) override
    {
        record({"focused", event, payload});
    }
    void notify(const std::string&, const std::string& title, const std::string&) override
    {
        std::lock_guard l(m_mutex);
        notices.push_back(title);
    }
    void exit(int code) override
    {
        // Recorded instead of ending the process, so callers continue after exit(), unlike in a
        // real app.
        std::lock_guard l(m_mutex);
        exits.push_back(code);
    }
    void restart() override
    {
        std::lock_guard l(m_mutex);
        ++restarts;
    }
    const std::filesystem::path& data_dir() const override { return m_dir; }
    const std::filesystem::path& config_dir() const override { return m_dir; }
    const std::filesystem::path& cache_dir() const override { return m_dir; }

    FakeWindow& add(const std::string& label)
    {
        auto& slot = windows[label];
        // A window that already had this label is destroyed together with its children, which
        // leaves earlier pointers to it dangling.
        slot = std::make_unique<FakeWindow>(*this, label);
        return *slot;
    }
    std::vector<Emitted> events()
    {
        std::lock_guard l(m_mutex);
        // Returns a copy made under the lock, so a test can walk through it while other threads go
        // on sending.
        return m_events;
    }
    std::vector<int> exit_codes()
    {
        std::lock_guard l(m_mutex);
        return exits;
    }
    int restart_count()
    {
        std::lock_guard l(m_mutex);
        return restarts;
    }

    std::map<std::string, std::unique_ptr<FakeWindow>> windows;
    std::vector<app_lib::framework::WindowDefinition> built;
    // Labels in the order of destroy() calls. Such a window remains in the map above, so window()
    // still finds it.
    std::vector<std::string> destroyed;
    bool fail_builds {false};

private:
    void record(Emitted e)
    {
        std::lock_guard l(m_mutex);
        m_events.push_back(std::move(e));
    }
    app_lib::framework::AppConfig m_config;
    // The same path serves as data, config and cache folder. It is not meant to exist, so code
    // that reads or writes there fails visibly.
    std::filesystem::path m_dir {"/nonexistent"};
    // Guards the four members below it.
    std::mutex m_mutex;
    std::vector<Emitted> m_events;
    std::vector<int> exits;
    std::vector<std::string> notices;
    int restarts {0};
};

inline std::expected<app_lib::framework::ChildView*, std::string> FakeWindow::add_child(
    app_lib::framework::ChildDefinition definition)
{
    // A label has to be free among the windows as well as among the children of all windows.
    if (m_app.window(definition.label) || m_app.child(definition.label))
        return std::unexpected("a web view with the label `" + definition.label + "` already exists");
    kids.push_back(std::make_unique<FakeChildView>(std::move(definition), *this));
    return kids.back().get();
}

inline void FakeChildView::close()
{
    // The cast holds because add_child passes its own window to every child it makes. The call
    // destroys this object, so nothing may touch a member after it.
    static_cast<FakeWindow&>(m_window).remove_child(this);
}

inline void FakeWindow::destroy()
{
    // Only recorded: the object stays alive and no Destroyed event is sent, so a test that needs
    // one sends it.
    m_app.destroyed.push_back(m_label);
    requests.push_back("destroy");
}

// Runs the tasks posted to the UI thread until `done` holds or `limit` passes.
template <class F> bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the clock, so one that already holds succeeds without
    // running any task.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Runs what is ready in the default main context without blocking, and sleeps 2 ms only
        // when nothing was, so the loop neither spins nor sleeps past the limit by much.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}
inline void pump_for(std::chrono::milliseconds span)
{
    // Pumps for the whole span with no condition, for tests that show something does not happen. A
    // span of zero or less returns at once without running a task.
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
}

}
