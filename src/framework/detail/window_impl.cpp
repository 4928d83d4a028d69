/*
 * Builds one GTK top-level window around a WebKit page and turns toolkit signals into calls on the
 * app object. The window constructor applies the definition, gets the web view from the app,
 * connects the signals, and only then shows the window and loads the start URL. Child web views
 * lie over the page in a GtkOverlay, which asks for their places through a signal. Handlers carry
 * a raw `this`, so each destructor disconnects them before it releases its references. A window's
 * end has two steps: the destroy signal drops the children and reports, and a posted task tells
 * the app later.
 */
#include <cmath>

#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include "framework/thread.hpp"

#include "framework/detail/app_impl.hpp"

namespace app_lib::framework::detail {

// Takes a reference of its own on the view, so `m_view` stays a valid object until the destructor,
// even if GTK has destroyed the widget before.
WebViewImpl::WebViewImpl(AppImpl& app, Window& window, std::string label, WebKitWebView* view)
    : m_app(app)
    , m_window(window)
    , m_label(std::move(label))
    , m_view(WEBKIT_WEB_VIEW(g_object_ref(view)))
{
    // A copy of the label travels with the GObject, so code that holds only the WebKitWebView can
    // read it. `g_free` runs when the data is replaced or the view is finalized.
    g_object_set_data_full(G_OBJECT(m_view), kLabelKey, g_strdup(m_label.c_str()), g_free);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
        auto* v = static_cast<WebViewImpl*>(self);
        if (ev == WEBKIT_LOAD_STARTED)
            v->m_app.page_load(*v, PageLoad::Started);
        else if (ev == WEBKIT_LOAD_FINISHED)
            v->m_app.page_load(*v, PageLoad::Finished);
    }),
        this);
    g_signal_connect(m_view, "decide-policy",
        G_CALLBACK(
            +[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                // Must come before the cast below: a response decision is not a navigation
                // decision. FALSE leaves it to WebKit's default handling.
                if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                    type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                    return FALSE;
                auto* v = static_cast<WebViewImpl*>(self);
                auto* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                bool main_frame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
                if (!v->m_app.navigation(*v, uri ? uri : "", main_frame)) {
                    // Ignoring the decision cancels the navigation, and TRUE tells WebKit that the
                    // decision has been made here.
                    webkit_policy_decision_ignore(d);
                    return TRUE;
                }
                return FALSE;
            }),
        this);
}

WebViewImpl::~WebViewImpl()
{
    // The view can outlive this object through other references, and a later signal would then
    // reach a freed pointer. Matching on `this` leaves the handlers that WindowImpl connected to
    // the same view in place.
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_unref(m_view);
}

void WebViewImpl::load_url(const std::string& url)
{
    webkit_web_view_load_uri(m_view, url.c_str());
}

void WebViewImpl::reload()
{
    webkit_web_view_reload(m_view);
}

std::string WebViewImpl::url() const
{
    // WebKit gives null while no page has been loaded, and a std::string must not be built from
    // null.
    const char* u = webkit_web_view_get_uri(m_view);
    return u ? u : "";
}

namespace {
using ScriptDone = std::function<void(std::expected<std::string, std::string>)>;
using ScriptFinish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// Completion callback for both ways to run a script. The finish function is a template argument,
// so each instance is a plain function that fits GAsyncReadyCallback. `data` is the box released
// by the caller; taking it into a unique_ptr first frees it on every path.
template <ScriptFinish finish_fn> void script_finished(GObject* src, GAsyncResult* res, gpointer data)
{
    std::unique_ptr<ScriptDone> fn(static_cast<ScriptDone*>(data));
    GError* raw_error = nullptr;
    JSCValue* value = finish_fn(WEBKIT_WEB_VIEW(src), res, &raw_error);
    GErrorPtr error(raw_error);
    if (!value) {
        // An empty `done` is allowed: calling an empty std::function would throw, here through
        // WebKit's C frames.
        if (*fn)
            (*fn)(std::unexpected(std::string(error ? error->message : "script failed")));
        return;
    }
    // The finish call hands over a reference, which this drops at the end of the function.
    GRef<JSCValue> owned(value);
    // `undefined` has no JSON form, so it is answered as "null". Other results are JSON text: `1 +
    // 1` gives `2`, and the string `a` arrives with its quotes.
    GPtr<char> json(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
    if (*fn)
        (*fn)(std::string(json ? json.get() : "null"));
}
}

// Runs the text as a script; the result is the value of its last statement. `done` is called
// later, from the main loop.
void WebViewImpl::evaluate(const std::string& script, std::function<void(std::expected<std::string, std::string>)> done)
{
    // The callback has to live on the heap until WebKit finishes; `release` below passes its
    // ownership to script_finished.
    auto box = std::make_unique<ScriptDone>(std::move(done));
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        script_finished<webkit_web_view_evaluate_javascript_finish>, box.release());
}

// Runs the text as the body of an async function, so it can use `await` and needs `return` to give
// a result. `done` hears of it once the promise settles.
void WebViewImpl::call_async(
    const std::string& function_body, std::function<void(std::expected<std::string, std::string>)> done)
{
    auto box = std::make_unique<ScriptDone>(std::move(done));
    webkit_web_view_call_async_javascript_function(m_view, function_body.c_str(), gssize(function_body.size()), nullptr,
        nullptr, nullptr, nullptr, script_finished<webkit_web_view_call_async_javascript_function_finish>,
        box.release());
}

void WebViewImpl::set_zoom(double factor)
{
    webkit_web_view_set_zoom_level(m_view, factor);
}

void WebViewImpl::focus()
{
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

WindowImpl::WindowImpl(AppImpl& app, const WindowDefinition& def)
    : m_app(app)
    , m_label(def.label)
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // GTK keeps the first reference to a top-level window itself. This adds one of our own, so
    // `m_window` remains a valid object after gtk_widget_destroy, until the destructor's unref.
    g_object_ref_sink(m_window);
    gtk_window_set_title(m_window, def.title.c_str());
    gtk_window_set_resizable(m_window, def.resizable);
    gtk_window_set_decorated(m_window, def.decorations);
    gtk_window_set_deletable(m_window, def.closable);
    gtk_window_set_accept_focus(m_window, def.focusable);
    gtk_window_set_skip_taskbar_hint(m_window, def.skip_taskbar);
    gtk_window_set_keep_above(m_window, def.always_on_top);
    gtk_window_set_keep_below(m_window, def.always_on_bottom);
    if (def.decorations && def.title_bar_style == TitleBarStyle::Overlay) {
        // The page draws the title bar and the window buttons. An empty title bar widget that is
        // never shown gives client-side decorations (resize edges, shadow) without a title strip.
        auto* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // Keeps the bar hidden through the gtk_widget_show_all on the window further down.
        gtk_widget_set_no_show_all(bar, TRUE);
        gtk_window_set_titlebar(m_window, bar);
    } else if (def.hidden_title && def.decorations) {
        // Client-side title bar without a title text; the window keeps its title for the desktop.
        auto* bar = gtk_header_bar_new();
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
        gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_label_new(""));
        gtk_widget_show_all(bar);
        gtk_window_set_titlebar(m_window, bar);
    }

    // Without a monitor to measure, the size stays as the definition gives it.
    LogicalSize size = def.size;
    if (def.prevent_overflow) {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        // The primary monitor can be null even when monitors exist, as on Wayland; the first one
        // stands in.
        if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            size = fit_to_work_area(size, {area.width, area.height}, def.prevent_overflow, def.min_size);
        }
    }
    gtk_window_set_default_size(m_window, size.width, size.height);
    if (def.min_size || def.max_size) {
        GdkGeometry geometry {};
        // Only limits whose bit is set are read, so the zeros left in `geometry` for a missing
        // minimum or maximum have no effect.
        int hints = 0;
        if (def.min_size) {
            geometry.min_width = def.min_size->width;
            geometry.min_height = def.min_size->height;
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (def.max_size) {
            geometry.max_width = def.max_size->width;
            geometry.max_height = def.max_size->height;
            hints |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GdkWindowHints(hints));
    }
    // An explicit position wins over `center`.
    if (def.position)
        gtk_window_move(m_window, def.position->x, def.position->y);
    else if (def.center)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);

    if (def.background_color) {
        auto c = *def.background_color;
        // CSS wants alpha from 0 to 1: 128 becomes about 0.502. Doubled braces are literal ones in
        // a format string.
        auto css = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", c.r, c.g, c.b, c.a / 255.0);
        GRef<GtkCssProvider> provider(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
        // The style context takes its own reference, so the provider outlives the GRef of this
        // block.
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)),
            GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    WebKitWebView* view = app.new_web_view(m_label, def);
    // An owned reference lets the destructor disconnect from the overlay even after the window has
    // destroyed its widgets.
    m_overlay = GTK_OVERLAY(g_object_ref_sink(gtk_overlay_new()));
    gtk_container_add(GTK_CONTAINER(m_overlay), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_overlay));
    m_webview = std::make_unique<WebViewImpl>(app, *this, m_label, view);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
    if (def.decorations && def.title_bar_style == TitleBarStyle::Overlay) {
        // The frame GTK draws around a window without a compositor follows the page's theme colour.
        m_chrome_css.reset(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)),
            GTK_STYLE_PROVIDER(m_chrome_css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        g_signal_connect(view, "notify::theme-color", G_CALLBACK(on_theme_color), this);
    }
    g_signal_connect(m_overlay, "get-child-position", G_CALLBACK(on_child_position), this);
    // Child frames are in the page's CSS pixels: a new zoom level places them anew.
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        gtk_widget_queue_resize(GTK_WIDGET(static_cast<WindowImpl*>(self)->m_overlay));
    }),
        this);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);

    if (def.fullscreen)
        set_fullscreen(true);
    if (def.maximized)
        gtk_window_maximize(m_window);
    // show() shows only the top-level widget, so the widgets inside must be made visible here even
    // for a window that starts hidden.
    gtk_widget_show_all(GTK_WIDGET(m_window));
    if (!def.visible)
        gtk_widget_hide(GTK_WIDGET(m_window));
    else if (def.focus)
        gtk_window_present(m_window);
    // Last, so that the handlers are connected and `m_webview` is set before the page begins to
    // load.
    m_webview->load_url(app.start_url(def));
}

// Children go first, while the overlay and the main view still exist. After on_destroy the list is
// already empty and drop_children does nothing.
WindowImpl::~WindowImpl()
{
    drop_children();
    if (m_webview)
        g_signal_handlers_disconnect_by_data(m_webview->view(), this);
    if (m_overlay) {
        g_signal_handlers_disconnect_by_data(m_overlay, this);
        g_object_unref(m_overlay);
    }
    if (m_window) {
        // Disconnecting before gtk_widget_destroy keeps on_destroy from running on a
        // half-destroyed object, so this path sends no Destroyed event and posts no task.
        g_signal_handlers_disconnect_by_data(m_window, this);
        if (!m_destroyed)
            gtk_widget_destroy(GTK_WIDGET(m_window));
        g_object_unref(m_window);
    }
}

namespace {
// Style of the solid frame GTK draws around a client-decorated window when nothing composites
// the screen: in `c`, with a border a shade apart. Empty for a transparent colour.
std::string solid_frame_css(const GdkRGBA& c)
{
    if (c.alpha <= 0)
        return "";
    // Channels go from 0..1 to 0..255, rounded: 0.5 gives 128. Alpha is dropped, so a partly
    // transparent colour makes an opaque frame.
    auto rgb =
        fmt::format("rgb({},{},{})", std::lround(c.red * 255), std::lround(c.green * 255), std::lround(c.blue * 255));
    // The weighted sum is the colour's brightness, from 0 to 1. A dark grey of 0.2 in each channel
    // gives 0.2, below 0.5, so its border is lighter (1.5); white gives 1 and a darker border
    // (0.8).
    return fmt::format(
        "window.solid-csd decoration {{ background-color: {0}; box-shadow: none; border-color: shade({0}, {1}); }}",
        rgb, 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue < 0.5 ? 1.5 : 0.8);
}
}

void WindowImpl::on_theme_color(GObject* view, GParamSpec*, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    GdkRGBA color {};
    // No theme colour counts as transparent. The resulting empty text still gets loaded, since
    // loading replaces the provider's earlier rules and so removes the old frame colour.
    if (!webkit_web_view_get_theme_color(WEBKIT_WEB_VIEW(view), &color))
        color.alpha = 0;
    auto css = solid_frame_css(color);
    gtk_css_provider_load_from_data(w->m_chrome_css.get(), css.c_str(), -1, nullptr);
}

// Remembers the latest primary press, in screen coordinates, for start_dragging. The extra events
// GDK sends for double and triple clicks have other types and are skipped. FALSE lets the page
// receive the press too.
gboolean WindowImpl::on_press(GtkWidget*, GdkEventButton* e, gpointer self)
{
    if (e->button == GDK_BUTTON_PRIMARY && e->type == GDK_BUTTON_PRESS)
        static_cast<WindowImpl*>(self)->m_press =
            Press {static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time};
    return FALSE;
}

// The app can set `close_prevented` while it handles the event. TRUE then stops GTK's default,
// which would destroy the window.
gboolean WindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    WindowEvent ev {WindowEventKind::CloseRequested};
    w->m_app.window_event(*w, ev);
    return ev.close_prevented ? TRUE : FALSE;
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    // GTK can emit "destroy" more than once for a widget; the flag lets the event and the posted
    // task go out once. It is set before the callbacks, so add_child and destroy() already see the
    // window as gone.
    if (w->m_destroyed)
        return;
    w->m_destroyed = true;
    w->drop_children(); // children die with their window and free their labels at once
    WindowEvent ev {WindowEventKind::Destroyed};
    w->m_app.window_event(*w, ev);
    // The window object goes away after this signal has returned.
    post([&app = w->m_app, label = w->m_label] { app.window_destroyed(label); });
}

// `new_window_state` is the whole state, not the change, so both flags can be set from any event.
gboolean WindowImpl::on_state(GtkWidget*, GdkEventWindowState* e, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    w->m_fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    w->m_minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

// FALSE here and in on_focus_out lets GTK's own handler run, which passes the focus change to the
// widget inside.
gboolean WindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    WindowEvent ev {WindowEventKind::Focused};
    w->m_app.window_event(*w, ev);
    return FALSE;
}

gboolean WindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    WindowEvent ev {WindowEventKind::Unfocused};
    w->m_app.window_event(*w, ev);
    return FALSE;
}

// GTK sends this event for moves as well. Comparing with the last size reports only real resizes:
// moving an 800x600 window sends nothing, widening it to 801 sends one Resized.
gboolean WindowImpl::on_configure(GtkWidget*, GdkEvent* e, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    LogicalSize now {e->configure.width, e->configure.height};
    if (now != w->m_last_size) {
        w->m_last_size = now;
        WindowEvent ev {WindowEventKind::Resized};
        w->m_app.window_event(*w, ev);
    }
    return FALSE;
}

// Works out a child's rectangle from the overlay's area and the main page's zoom. TRUE means
// `allocation` is filled in; for a widget that is not in the list, FALSE leaves the placing to
// GtkOverlay.
gboolean WindowImpl::on_child_position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer self)
{
    auto* w = static_cast<WindowImpl*>(self);
    for (auto& child : w->m_children) {
        if (child->widget() != widget)
            continue;
        GtkAllocation area;
        gtk_widget_get_allocation(GTK_WIDGET(overlay), &area);
        *allocation = child->allocation(area, webkit_web_view_get_zoom_level(w->m_webview->view()));
        return TRUE;
    }
    return FALSE;
}

// All refusals come before a web view is created, so a failed call changes nothing. The returned
// pointer stays owned by this window and is valid until the child is removed or the window goes.
std::expected<ChildView*, std::string> WindowImpl::add_child(ChildDefinition definition)
{
    if (definition.label.empty())
        return std::unexpected("a web view needs a label");
    if (m_destroyed)
        return std::unexpected(fmt::format("the window `{}` is gone", m_label));
    if (m_app.label_taken(definition.label))
        return std::unexpected(fmt::format("a web view with the label `{}` already exists", definition.label));
    // Copied first, because `definition` is moved into the child on the next line.
    std::string url = definition.url;
    auto child = std::make_unique<ChildViewImpl>(m_app, *this, std::move(definition), m_app.new_child_web_view());
    auto* raw = child.get();
    // In the list before it joins the overlay, since on_child_position finds children only there.
    m_children.push_back(std::move(child));
    gtk_overlay_add_overlay(m_overlay, raw->widget());
    gtk_widget_show(raw->widget());
    m_app.child_added(*raw);
    // Navigates only after the app has been told of the child.
    raw->navigate(url);
    return raw;
}

std::vector<ChildView*> WindowImpl::children()
{
    std::vector<ChildView*> out;
    for (auto& c : m_children)
        out.push_back(c.get());
    return out;
}

// Does nothing for a pointer that is not in the list.
void WindowImpl::remove_child(ChildViewImpl* child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](auto& c) { return c.get() == child; });
    if (it == m_children.end())
        return;
    // Taken out before the erase, so the child has left the list but is still alive when the app
    // gets its label. It is destroyed on return.
    std::unique_ptr<ChildViewImpl> owned = std::move(*it);
    m_children.erase(it);
    m_app.child_removed(owned->label());
}

void WindowImpl::drop_children()
{
    // Looks up the last child anew in each round and keeps no iterator, because remove_child
    // changes the list and calls into the app.
    while (!m_children.empty())
        remove_child(m_children.back().get());
}

void WindowImpl::show()
{
    gtk_widget_show(GTK_WIDGET(m_window));
}

void WindowImpl::hide()
{
    gtk_widget_hide(GTK_WIDGET(m_window));
}

void WindowImpl::focus()
{
    gtk_window_present(m_window);
}

void WindowImpl::unminimize()
{
    gtk_window_deiconify(m_window);
}

// Goes through "delete-event", so the app gets CloseRequested and can prevent it.
void WindowImpl::close()
{
    gtk_window_close(m_window);
}

// Skips CloseRequested and cannot be prevented; on_destroy runs within this call.
void WindowImpl::destroy()
{
    if (!m_destroyed)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

// Centres within the work area of the monitor the window is on. For an area of 1920x1050 at (0,
// 30), a window of 800x600 moves to (560, 255).
void WindowImpl::center()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor =
        display ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(m_window))) : nullptr;
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int w = 0, h = 0;
    gtk_window_get_size(m_window, &w, &h);
    gtk_window_move(m_window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

void WindowImpl::set_title(const std::string& title)
{
    gtk_window_set_title(m_window, title.c_str());
}

// Only a request to the window manager; `m_fullscreen` changes when on_state hears of the new
// state.
void WindowImpl::set_fullscreen(bool on)
{
    if (on)
        gtk_window_fullscreen(m_window);
    else
        gtk_window_unfullscreen(m_window);
}

// Hands the move over to the window manager, which then follows the pointer itself. Does nothing
// without a pointer device or before the window is realized.
void WindowImpl::start_dragging()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!pointer || !gdk)
        return;
    // A move asked for after the button went up would hold the pointer until the next click.
    GdkModifierType mask {};
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK))
        return;
    // From the press, so that the window keeps up with what the pointer moved before the move began.
    int x = 0, y = 0;
    guint32 time = GDK_CURRENT_TIME;
    if (m_press) {
        x = m_press->x_root;
        y = m_press->y_root;
        time = m_press->time;
    } else {
        // With no press recorded, the drag starts from where the pointer is now.
        gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    gtk_window_begin_move_drag(m_window, GDK_BUTTON_PRIMARY, x, y, time);
}

bool WindowImpl::is_visible() const
{
    return gtk_widget_get_visible(GTK_WIDGET(m_window));
}

bool WindowImpl::is_focused() const
{
    return gtk_window_is_active(m_window);
}

LogicalSize WindowImpl::size() const
{
    int w = 0, h = 0;
    gtk_window_get_size(m_window, &w, &h);
    return {w, h};
}

}
