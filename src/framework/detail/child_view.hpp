#pragma once
// Private: child web views laid over a window's page in its GtkOverlay.

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"

namespace app_lib::framework::detail {

class AppImpl;
class WindowImpl;

class ChildViewImpl final : public ChildView {
public:
    ChildViewImpl(AppImpl& app, WindowImpl& window, ChildDefinition definition, WebKitWebView* view);
    ~ChildViewImpl() override; // takes the widget out of the overlay
    ChildViewImpl(const ChildViewImpl&) = delete;
    ChildViewImpl& operator=(const ChildViewImpl&) = delete;

    const std::string& label() const override { return m_label; }
    Window& window() override;
    std::string url() const override;
    std::string title() const override;
    std::string mime_type() const override;
    void navigate(const std::string& url) override;
    void reload() override;
    void close() override;
    void show() override;
    void hide() override;
    void place(const ChildFrame& frame) override;
    ChildFrame frame() const override { return m_frame; }
    bool is_visible() const override;
    void focus() override;
    void evaluate(
        const std::string& body, const std::string& world, std::chrono::milliseconds limit, EvaluateDone done) override;
    void add_user_script(const std::string& source, const std::string& world) override;
    void* native() const override { return m_view; }

    GtkWidget* widget() const { return GTK_WIDGET(m_view); }
    // Where the view goes in an overlay whose page is zoomed by `zoom`: its frame scaled, or
    // the whole overlay while an element of the page is full screen.
    [[nodiscard]] GdkRectangle allocation(const GtkAllocation& overlay, double zoom) const;
    const ChildHandlers& handlers() const { return m_handlers; }

private:
    void connect();
    void relayout();
    void tell_start();

    AppImpl& m_app;
    WindowImpl& m_window;
    std::string m_label;
    ChildHandlers m_handlers;
    WebKitWebView* m_view; // our reference besides the overlay's
    ChildFrame m_frame;
    std::string m_shown; // the address of the last committed page
    bool m_start_pending {false}; // a load started and was not told yet
    bool m_fullscreen {false};
};

// Maps a frame in CSS pixels to logical pixels at a zoom level. Pure.
[[nodiscard]] GdkRectangle scaled_frame(const ChildFrame& frame, double zoom);

}
