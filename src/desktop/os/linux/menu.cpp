/*
 * Registers undo, redo, select-all and quit as GTK application actions with keyboard accelerators.
 * An editing action goes through menu::run, which sends an "app-edit" event to the focused window
 * when the focus lies in a remembered web view, and otherwise applies the focused widget's own
 * command. The list of views is thread-local and weak: remember_app_page has to be called on the
 * UI thread that later runs the actions, while destroyed views need no removal call.
 */
#include "desktop/os/menu.hpp"

#include <memory>
#include <vector>

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include "framework/gobject.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::os {

namespace menu {

namespace {

// A GWeakRef is registered with its object by address, so it must not be copied or moved. This is
// why the list holds each one behind a unique_ptr, which lets the vector grow without relocating
// it.
class WeakView {
public:
    explicit WeakView(gpointer object) { g_weak_ref_init(&m_ref, object); }
    WeakView(const WeakView&) = delete;
    WeakView& operator=(const WeakView&) = delete;
    ~WeakView() { g_weak_ref_clear(&m_ref); }
    // A strong reference while the view lives, or null.
    [[nodiscard]] framework::GRef<GObject> get() { return framework::GRef<GObject>(G_OBJECT(g_weak_ref_get(&m_ref))); }

private:
    GWeakRef m_ref;
};

thread_local std::vector<std::unique_ptr<WeakView>> APP_PAGES;

void drop_freed()
{
    // The strong reference taken for the test is dropped again at once, so pruning keeps no view
    // alive.
    std::erase_if(APP_PAGES, [](auto& entry) { return !entry->get(); });
}

bool inside_app_page(GtkWidget* focus)
{
    for (auto& entry : APP_PAGES) {
        const auto o = entry->get();
        // The focus may be the view or a widget inside it. The reference in o keeps the view alive
        // during the ancestor test.
        if (o && (focus == GTK_WIDGET(o.get()) || gtk_widget_is_ancestor(focus, GTK_WIDGET(o.get()))))
            return true;
    }
    return false;
}

GtkWindow* active_window()
{
    const framework::GListPtr all(gtk_window_list_toplevels());
    for (GList* l = all.get(); l; l = l->next)
        if (gtk_window_is_active(GTK_WINDOW(l->data)))
            return GTK_WINDOW(l->data);
    return nullptr;
}

// The focused widget's own editing: a web view's editing command, an entry's selection.
void standard_action(GtkWidget* focus, std::string_view action)
{
    if (!focus)
        return;
    if (WEBKIT_IS_WEB_VIEW(focus)) {
        // Whatever is neither "undo" nor "redo" becomes select all, so callers must pass one of
        // the three names.
        const char* command = action == "undo" ? WEBKIT_EDITING_COMMAND_UNDO
            : action == "redo"                 ? WEBKIT_EDITING_COMMAND_REDO
                                               : WEBKIT_EDITING_COMMAND_SELECT_ALL;
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
        return;
    }
    // The range 0 to -1 covers the whole text. Undo and redo have no effect on entries and text
    // views here.
    if (action == "selectAll" && GTK_IS_EDITABLE(focus))
        gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
    else if (action == "selectAll" && GTK_IS_TEXT_VIEW(focus))
        g_signal_emit_by_name(focus, "select-all", TRUE);
}

}

// An id outside the three editing ones gives an empty view.
std::string_view action_of(std::string_view id)
{
    if (id == kUndoId)
        return "undo";
    if (id == kRedoId)
        return "redo";
    if (id == kSelectAllId)
        return "selectAll";
    return {};
}

void remember_app_page(void* webview)
{
    drop_freed();
    if (webview && G_IS_OBJECT(webview))
        APP_PAGES.push_back(std::make_unique<WeakView>(webview));
}

std::size_t app_pages()
{
    drop_freed();
    return APP_PAGES.size();
}

void run(framework::App& app, std::string_view action)
{
    // GTK calls belong on the UI thread, and on another thread APP_PAGES would be a different
    // list.
    if (!framework::is_ui_thread())
        return;
    GtkWindow* key = active_window();
    GtkWidget* focus = key ? gtk_window_get_focus(key) : nullptr;
    // The page carries out the edit itself, so the event goes only to the window that has the
    // focus. If no window reports it, the widget's standard action runs instead.
    if (focus && inside_app_page(focus)) {
        for (const auto& label : app.window_labels()) {
            auto* w = app.window(label);
            if (w && w->is_focused()) {
                app.emit_to(label, "app-edit", std::string(action));
                return;
            }
        }
    }
    standard_action(focus, action);
}

}

namespace {

struct MenuContext {
    framework::App* app;
    std::function<void()> quit;
};

struct Item {
    const char* action; // the application action's name
    std::string_view id; // the menu id it stands for, empty for Quit
    // In GTK's accelerator syntax; <Primary> is the Ctrl key on Linux.
    const char* accel;
};
constexpr Item kItems[] = {
    {"varzo-edit-undo", menu::kUndoId, "<Primary>z"},
    {"varzo-edit-redo", menu::kRedoId, "<Primary><Shift>z"},
    {"varzo-edit-select-all", menu::kSelectAllId, "<Primary>a"},
    {"varzo-quit", {}, "<Primary>q"},
};

// Takes the application from the first window that has one, so a window must exist before
// install_app_menu is called.
GtkApplication* application_of(framework::App& app)
{
    for (const auto& label : app.window_labels())
        if (auto* w = app.window(label))
            if (auto* gtk = gtk_window_get_application(GTK_WINDOW(w->native())))
                return gtk;
    return nullptr;
}

}

void install_app_menu(framework::App& app, std::function<void()> quit)
{
    GtkApplication* gtk = application_of(app);
    if (!gtk) {
        spdlog::warn("[menu] could not set the app menu: {}", "no application window");
        return;
    }
    auto owned = std::make_unique<MenuContext>(MenuContext {&app, std::move(quit)});
    auto* context = owned.get();
    // Ties the context to the application object, which frees it at the end of its own life; the
    // handlers below borrow the raw pointer. The context refers to app without owning it, so app
    // has to outlive the actions.
    g_object_set_data_full(
        G_OBJECT(gtk), "varzo-menu", owned.release(),
        +[](gpointer p) { std::unique_ptr<MenuContext> {static_cast<MenuContext*>(p)}; });
    for (const auto& item : kItems) {
        // The action map takes its own reference, so the local one may end with each turn.
        const framework::GRef<GSimpleAction> owned_action(g_simple_action_new(item.action, nullptr));
        GSimpleAction* action = owned_action.get();
        // The cast only satisfies the gpointer parameter: kItems is static, and the handler reads
        // the entry back as const.
        auto* data = const_cast<Item*>(&item);
        g_object_set_data(G_OBJECT(action), "varzo-item", data);
        g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer p) {
            auto* ctx = static_cast<MenuContext*>(p);
            auto* it = static_cast<const Item*>(g_object_get_data(G_OBJECT(a), "varzo-item"));
            if (it->id.empty()) {
                if (ctx->quit)
                    ctx->quit();
                return;
            }
            menu::run(*ctx->app, menu::action_of(it->id));
        }),
            context);
        g_action_map_add_action(G_ACTION_MAP(gtk), G_ACTION(action));
        // Actions in the application's own map are addressed with the prefix "app.", so varzo-quit
        // becomes "app.varzo-quit".
        std::string name = std::string("app.") + item.action;
        const char* accels[] = {item.accel, nullptr};
        gtk_application_set_accels_for_action(gtk, name.c_str(), accels);
    }
}

}
