/*
 * Carries out the window plug-in's queries and commands on GTK windows. Each call that names a
 * window looks it up by label in the application at that moment; no window pointer is kept between
 * calls, and an unknown label yields nothing or does nothing. State and actions come partly from
 * the window wrapper and partly from its native GtkWindow. GTK is bound to its main thread, so the
 * calls belong there.
 */
#include "framework/window_ops.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace app_lib::framework {

namespace {

using plugins::window::Position;
using plugins::window::Size;
using plugins::window::WindowAction;
using plugins::window::WindowFacts;

class AppWindowOps final : public plugins::window::WindowOps {
public:
    explicit AppWindowOps(App& app)
        : m_app(app)
    { }

    std::vector<std::string> labels() const override { return m_app.window_labels(); }

    // GTK reports sizes and positions in logical pixels. The facts are in device pixels, so each
    // is multiplied by the integer scale factor: at scale 2, an 800 by 600 window gives 1600 by
    // 1200.
    std::optional<WindowFacts> facts(std::string_view label) const override
    {
        auto* w = m_app.window(label);
        if (!w)
            return std::nullopt;
        auto* gw = static_cast<GtkWindow*>(w->native());
        auto* widget = GTK_WIDGET(gw);
        int scale = gtk_widget_get_scale_factor(widget);
        WindowFacts f;
        const char* title = gtk_window_get_title(gw);
        // GTK returns null for a window without a title, and a std::string can't be assigned from
        // null.
        f.title = title ? title : "";
        int width = 0, height = 0, x = 0, y = 0;
        gtk_window_get_size(gw, &width, &height);
        gtk_window_get_position(gw, &x, &y);
        f.inner_size = {width * scale, height * scale};
        f.inner_position = {x * scale, y * scale};
        // Fallback for a window not yet realized: it has no GdkWindow and so no frame to measure,
        // and the outer box equals the inner one.
        f.outer_size = f.inner_size;
        f.outer_position = f.inner_position;
        if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            f.outer_size = {frame.width * scale, frame.height * scale};
            f.outer_position = {frame.x * scale, frame.y * scale};
        }
        f.scale_factor = scale;
        f.maximized = gtk_window_is_maximized(gw);
        f.minimized = w->is_minimized();
        f.fullscreen = w->is_fullscreen();
        f.focused = w->is_focused();
        f.visible = w->is_visible();
        f.decorated = gtk_window_get_decorated(gw);
        f.resizable = gtk_window_get_resizable(gw);
        f.closable = gtk_window_get_deletable(gw);
        f.enabled = gtk_widget_get_sensitive(widget);
        // g_object_get writes a whole gboolean, which is an int, so this variable can't be a bool.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        f.theme = dark ? "dark" : "light";
        return f;
    }

    void act(std::string_view label, WindowAction action) override
    {
        auto* w = m_app.window(label);
        if (!w)
            return;
        auto* gw = static_cast<GtkWindow*>(w->native());
        switch (action) {
        case WindowAction::Close:
            w->close();
            break;
        case WindowAction::Minimize:
            gtk_window_iconify(gw);
            break;
        case WindowAction::Unminimize:
            w->unminimize();
            break;
        // Maximizing is a request to the window manager, so facts read directly afterwards may
        // still show the earlier state.
        case WindowAction::ToggleMaximize:
            if (gtk_window_is_maximized(gw))
                gtk_window_unmaximize(gw);
            else
                gtk_window_maximize(gw);
            break;
        case WindowAction::SetFocus:
            w->focus();
            break;
        case WindowAction::StartDragging:
            w->start_dragging();
            break;
        }
    }

    void set_min_size(std::string_view label, std::optional<Size> logical) override
    {
        auto* w = m_app.window(label);
        if (!w)
            return;
        // The mask makes GTK read only the two minimum fields. No size gives 0 by 0, which
        // replaces an earlier minimum. Unlike the facts, the values here are logical and are not
        // scaled.
        GdkGeometry geometry {};
        geometry.min_width = logical ? logical->width : 0;
        geometry.min_height = logical ? logical->height : 0;
        gtk_window_set_geometry_hints(static_cast<GtkWindow*>(w->native()), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }

    void set_zoom(std::string_view label, double factor) override
    {
        if (auto* w = m_app.window(label))
            w->webview().set_zoom(factor);
    }

    void print(std::string_view label) override
    {
        auto* w = m_app.window(label);
        if (!w)
            return;
        auto* op = webkit_print_operation_new(static_cast<WebKitWebView*>(w->webview().native()));
        if (const auto& file = m_app.config().print_to_file) {
            // GTK's file backend, as a PDF; the operation lives until it has finished.
            GtkPrintSettings* settings = gtk_print_settings_new();
            gtk_print_settings_set_printer(settings, "Print to File");
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            // The setting takes a URI, not a path: a space in the file name becomes %20. The
            // settings copy it, so the string is freed straight after.
            gchar* uri = g_filename_to_uri(file->c_str(), nullptr, nullptr);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
            g_free(uri);
            webkit_print_operation_set_print_settings(op, settings);
            g_object_unref(settings);
            // Printing goes on after the print call returns, so the local reference is left to
            // this handler, connected beforehand. The plus turns the lambda into the plain
            // function pointer that G_CALLBACK casts.
            g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer) { g_object_unref(o); }), nullptr);
            webkit_print_operation_print(op);
            return;
        }
        webkit_print_operation_run_dialog(op, static_cast<GtkWindow*>(w->native()));
        g_object_unref(op);
    }

private:
    App& m_app;
};

}

std::unique_ptr<plugins::window::WindowOps> make_window_ops(App& app)
{
    return std::make_unique<AppWindowOps>(app);
}

}
