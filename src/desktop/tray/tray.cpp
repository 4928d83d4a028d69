/*
 * Puts a two-item menu on the status bar and carries out what its items ask for. `init` builds the
 * menu and indicator and gives both handlers one context holding the application pointer; one item
 * leads to `show`, the other to `quit_after_saving`, which notifies the main window and starts a
 * timed exit. The context is process-wide and the handlers hold its raw address, so `init` must
 * run once and the application must outlive the icon.
 */
#include "desktop/tray/tray.hpp"

#include <memory>
#include <thread>

#include <libayatana-appindicator/app-indicator.h>
#include <spdlog/spdlog.h>

#include "desktop/os/window.hpp"
#include "framework/gobject.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::tray {

Labels labels_for(std::string_view language)
{
    if (language == "zh")
        return {"打开 Varzo", "退出 Varzo"};
    if (language == "de")
        return {"Varzo öffnen", "Varzo beenden"};
    return {"Open Varzo", "Quit Varzo"};
}

std::string icon_file(const std::filesystem::path& folder, const std::array<std::uint8_t, 32 * 32 * 4>& rgba)
{
    std::error_code ec;
    // The error code is not examined because an unusable folder makes the save below fail, which
    // yields the empty path.
    std::filesystem::create_directories(folder, ec);
    auto path = folder / "tray-icon.png";
    const framework::GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
    const framework::GRef<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    if (!pixbuf)
        return {};
    const gboolean saved = gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr);
    return saved ? path.string() : std::string();
}

void show(framework::App& app)
{
    // Comes before the window lookup, so a delayed hide that is already pending finds the counter
    // changed and leaves the window alone.
    os::hide_turn().fetch_add(1);
    if (auto* main = app.window("main")) {
        main->unminimize();
        main->show();
        main->focus();
    }
}

void quit_after_saving(framework::App& app, std::chrono::milliseconds fallback)
{
    bool reachable = false;
    // Waiting keeps `reachable` in scope until the posted lambda has written it.
    framework::post_and_wait([&] { reachable = app.window("main") != nullptr; });
    if (!reachable) {
        app.exit(0);
        return;
    }
    app.emit_to("main", "app-quit", nullptr);
    try {
        // Detached, so the caller does not wait out the delay; `fallback` is copied, while `app`
        // is held by reference and must live until the exit.
        std::thread([&app, fallback] {
            std::this_thread::sleep_for(fallback);
            app.exit(0);
        }).detach();
    } catch (const std::system_error& e) {
        spdlog::warn("[tray] could not start the quit fallback: {}", e.what());
        // Without the timer nothing here would bound the wait for the interface, so the program
        // ends now.
        app.exit(0);
    }
}

namespace {

struct TrayContext {
    framework::App* app;
    GObject* indicator;
    GtkWidget* menu;
};

// Lives until the process ends: the icon is never removed.
std::unique_ptr<TrayContext> g_tray;

}

std::expected<void, std::string> init(framework::App& app, std::string_view language, const std::string& icon_png)
{
    auto labels = labels_for(language);
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label(std::string(labels.open).c_str());
    GtkWidget* quit = gtk_menu_item_new_with_label(std::string(labels.quit).c_str());
    if (!menu || !open || !quit)
        return std::unexpected(std::string("the status-bar menu could not be made"));
    gtk_widget_set_name(open, "open");
    gtk_widget_set_name(quit, "quit");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    gtk_widget_show_all(menu);

    AppIndicator* indicator = app_indicator_new("varzo",
        icon_png.empty() ? "application-x-executable" : icon_png.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator)
        return std::unexpected(std::string("the status-bar icon could not be made"));
    app_indicator_set_title(indicator, "Varzo");
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // A middle click on the icon activates the `open` item.
    app_indicator_set_secondary_activate_target(indicator, open);

    auto context = std::make_unique<TrayContext>(TrayContext {&app, G_OBJECT(indicator), menu});
    g_signal_connect(open, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer p) { show(*static_cast<TrayContext*>(p)->app); }), context.get());
    g_signal_connect(quit, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer p) { quit_after_saving(*static_cast<TrayContext*>(p)->app); }),
        context.get());
    // Moving the pointer leaves the context at the same address, so the one given to the handlers
    // stays valid.
    g_tray = std::move(context);
    return {};
}

}
