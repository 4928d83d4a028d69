/*
 * Reads and changes a GTK window's geometry, state and icon, reports files dropped on a web view,
 * and hides windows that may be full screen. GTK counts in logical units, so sizes and positions
 * are multiplied by the scale factor on the way out and divided by it on the way in. Handles
 * arrive as void* and are type-checked first; a wrong or null one gives no value or no effect. A
 * drop listener lives as long as its widget, and a delayed hide goes through only if hide_turn()
 * has not moved on meanwhile.
 */
#include "desktop/os/window.hpp"

#include <memory>
#include <thread>

#include <spdlog/spdlog.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/gobject.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::os {

namespace {

GtkWindow* as_window(void* w)
{
    return w && GTK_IS_WINDOW(w) ? GTK_WINDOW(w) : nullptr;
}

// At least 1, because the setters divide by it.
int scale_of(GtkWindow* w)
{
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
}

GdkMonitor* monitor_of(GtkWindow* w)
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    if (!gdk || !display)
        return nullptr;
    return gdk_display_get_monitor_at_window(display, gdk);
}

}

// The monitor's area without panels and docks: 1920 by 1040 units at scale 2 give 3840 by 2080. A
// window that is not realized has no GdkWindow to find a monitor by, so it gives no value.
std::optional<PixelSize> work_area(void* window)
{
    auto* w = as_window(window);
    GdkMonitor* monitor = w ? monitor_of(w) : nullptr;
    if (!monitor)
        return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int f = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return PixelSize {area.width * f, area.height * f};
}

std::optional<PixelSize> inner_size(void* window)
{
    auto* w = as_window(window);
    if (!w)
        return std::nullopt;
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    int f = scale_of(w);
    return PixelSize {width * f, height * f};
}

void set_inner_size(void* window, PixelSize size)
{
    if (auto* w = as_window(window)) {
        int f = scale_of(w);
        // Integer division drops the remainder, so 801 pixels at scale 2 ask for 400 units. GTK
        // refuses a width or height of zero, hence the lower bound of 1.
        gtk_window_resize(w, std::max(1, size.width / f), std::max(1, size.height / f));
    }
}

std::optional<PixelPoint> outer_position(void* window)
{
    auto* w = as_window(window);
    if (!w || !gtk_widget_get_realized(GTK_WIDGET(w)))
        return std::nullopt;
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    int f = scale_of(w);
    return PixelPoint {x * f, y * f};
}

void move_to(void* window, PixelPoint where)
{
    if (auto* w = as_window(window)) {
        int f = scale_of(w);
        gtk_window_move(w, where.x / f, where.y / f);
    }
}

std::optional<double> scale_factor(void* window)
{
    auto* w = as_window(window);
    if (!w)
        return std::nullopt;
    return double(scale_of(w));
}

std::optional<bool> is_maximized(void* window)
{
    auto* w = as_window(window);
    if (!w)
        return std::nullopt;
    return gtk_window_is_maximized(w) != FALSE;
}

void set_icon(void* window, const std::array<std::uint8_t, 32 * 32 * 4>& rgba)
{
    auto* w = as_window(window);
    if (!w)
        return;
    // g_bytes_new copies the pixels, so the caller's array need not outlive the call. Each row is
    // 32 * 4 = 128 bytes, without padding.
    const framework::GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
    const framework::GRef<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    if (!pixbuf)
        return;
    gtk_window_set_icon(w, pixbuf.get());
}

void allow_fullscreen(void* webview)
{
    if (!webview || !WEBKIT_IS_WEB_VIEW(webview))
        return;
    webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(webview)), TRUE);
}

namespace {

// State of one web view's drags. A drop and its data arrive as separate signals in either order,
// so whichever comes first is remembered here until the other follows. The drag pointers serve
// only for comparison and are not dereferenced.
struct DropListener {
    DropEvents events;
    GdkDragContext* dropping {nullptr}; // the drag whose drop waits for its data
    GdkDragContext* offering {nullptr}; // the drag whose paths arrived before its drop
    std::vector<std::string> offered;
    double x {0};
    double y {0}; // where the drop landed
};

bool carries_files(GdkDragContext* drag)
{
    static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    // Atoms are interned, so equal names give equal pointers and no string comparison is needed.
    for (GList* t = gdk_drag_context_list_targets(drag); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list)
            return true;
    return false;
}

void report_drop(DropListener& l, std::vector<std::string> paths)
{
    if (l.events.drop)
        l.events.drop(std::move(paths), l.x, l.y);
}

std::vector<std::string> file_paths(GtkSelectionData* data)
{
    std::vector<std::string> out;
    const framework::GStrvPtr uris(gtk_selection_data_get_uris(data));
    if (!uris)
        return out;
    // A URI without a local path, such as an https one, is skipped, so the result can be shorter
    // than the list or empty.
    for (gchar** u = uris.get(); *u; ++u)
        if (const framework::GChars path(g_filename_from_uri(*u, nullptr, nullptr)); path)
            out.emplace_back(path.get());
    return out;
}

}

// Call it once per web view: setting the data again under the same key would free the listener
// that the first call's handlers still point to.
void listen_drops(void* webview, DropEvents events)
{
    if (!webview || !GTK_IS_WIDGET(webview))
        return;
    auto owned = std::make_unique<DropListener>();
    owned->events = std::move(events);
    auto* listener = owned.release(); // the widget owns it from here and frees it with itself
    g_object_set_data_full(
        G_OBJECT(webview), "varzo-drop-listener", listener,
        +[](gpointer p) { std::unique_ptr<DropListener> {static_cast<DropListener*>(p)}; });
    // Run before the web view's own handlers, which go on as usual (FALSE).
    g_signal_connect(webview, "drag-motion",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, int x, int y, guint, gpointer p) -> gboolean {
            auto* l = static_cast<DropListener*>(p);
            if (l->events.over && carries_files(drag))
                l->events.over(x, y);
            return FALSE;
        }),
        listener);
    g_signal_connect(webview, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, guint, gpointer p) {
        auto* l = static_cast<DropListener*>(p);
        if (l->events.leave && carries_files(drag))
            l->events.leave();
    }),
        listener);
    // The web view asks for the drag's data while the pointer moves over it and again (or for
    // the first time) on the drop; only a drop commits the paths of its own drag.
    g_signal_connect(webview, "drag-data-received",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, int, int, GtkSelectionData* data, guint, guint, gpointer p) {
            auto* l = static_cast<DropListener*>(p);
            auto paths = file_paths(data);
            if (paths.empty())
                return;
            // The drop came first, so the paths go out now, at the position it recorded. The state
            // is cleared before the callback, so more data from the same drag is not reported
            // again.
            if (l->dropping == drag) {
                l->dropping = nullptr;
                l->offering = nullptr;
                l->offered.clear();
                report_drop(*l, std::move(paths));
            } else {
                l->offering = drag;
                l->offered = std::move(paths);
            }
        }),
        listener);
    g_signal_connect(webview, "drag-drop",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, int x, int y, guint, gpointer p) -> gboolean {
            auto* l = static_cast<DropListener*>(p);
            l->x = x;
            l->y = y;
            // With drag A's data already here, a drop at (40, 60) reports the paths at once.
            // Otherwise A is stored in `dropping`, and its next data with at least one path is
            // reported at (40, 60).
            if (l->offering == drag && !l->offered.empty()) {
                auto paths = std::move(l->offered);
                // A moved-from vector has unspecified contents, so it is emptied explicitly.
                l->offered.clear();
                l->offering = nullptr;
                report_drop(*l, std::move(paths));
            } else {
                l->dropping = drag;
            }
            return FALSE;
        }),
        listener);
}

std::atomic<std::uint64_t>& hide_turn()
{
    static std::atomic<std::uint64_t> turn {0};
    return turn;
}

// A window that is not full screen is hidden at once. Otherwise full screen is left first, and a
// thread checks up to 30 times, 100 ms apart, whether that has taken effect. It then waits
// `settle` longer and posts the hide even if the checks ran out.
void hide_window(framework::App& app, framework::Window& window, std::chrono::milliseconds settle)
{
    if (!window.is_fullscreen()) {
        window.hide();
        return;
    }
    window.set_fullscreen(false);
    // fetch_add answers the old value, hence the + 1. If the counter was 4, this hide holds turn
    // 5; a show in the meantime makes it 6, and the posted hide sees the difference and does
    // nothing.
    std::uint64_t turn = hide_turn().fetch_add(1) + 1;
    try {
        // The label is captured instead of the window, which may be gone by the time it is looked
        // up again. `app` is held by reference and must outlive this detached thread.
        std::thread([&app, label = window.label(), turn, settle] {
            auto still_fullscreen = [&] {
                bool on = false;
                framework::post_and_wait([&] {
                    auto* w = app.window(label);
                    // A window that no longer exists counts as not full screen, which ends the
                    // waiting.
                    on = w && w->is_fullscreen();
                });
                return on;
            };
            for (int i = 0; i < 30 && still_fullscreen(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::this_thread::sleep_for(settle);
            // Compared on the UI thread, where every show advances the counter.
            framework::post([&app, label, turn] {
                if (hide_turn().load() != turn)
                    return;
                if (auto* w = app.window(label))
                    w->hide();
            });
        }).detach();
    } catch (const std::system_error& e) {
        spdlog::warn("[window] could not start the delayed hide: {}", e.what());
        // Without a thread nothing can wait, so the window is hidden right away.
        window.hide();
    }
}

}
