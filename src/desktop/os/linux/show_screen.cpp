/*
 * Switches a window in and out of full screen and puts its earlier size and position back
 * afterwards. Turning it on stores both under the window's label before going full screen; turning
 * it off takes that entry out and applies it, and does nothing for a label without one. One mutex
 * guards the map, and showing() and forget() lock it too, so neither may be called while it is
 * held.
 */
#include "desktop/os/show_screen.hpp"

#include <map>
#include <mutex>

#include <gtk/gtk.h>

#include "framework/thread.hpp"

namespace app_lib::desktop::os::show_screen {

namespace {

std::mutex g_mutex;
std::map<std::string, Before, std::less<>> g_showing; // SHOWING

}

std::expected<void, std::string> show_screen(framework::Window& window, bool on)
{
    // A window that is already full screen without an entry got there some other way: the call
    // succeeds but records nothing, so a later off leaves it as it is.
    if (on && window.is_fullscreen() && !showing(window.label()))
        return {};
    if (!framework::is_ui_thread())
        return std::unexpected(std::string(kNotMainThread));
    auto* native = window.native();
    if (!native || !GTK_IS_WINDOW(native))
        return std::unexpected(std::string("window handle is unavailable"));

    std::lock_guard lock(g_mutex);
    const auto& label = window.label();
    if (on) {
        if (g_showing.contains(label))
            return {};
        // A hidden window is on no screen (GDK would still name the nearest monitor).
        if (!gtk_widget_get_mapped(GTK_WIDGET(native)) || !work_area(native))
            return std::unexpected(std::string(kNoScreen));
        g_showing.emplace(label, Before {outer_position(native), inner_size(native)});
        window.set_fullscreen(true);
        return {};
    }
    auto it = g_showing.find(label);
    if (it == g_showing.end())
        return {};
    // Copied out first, because erasing the entry invalidates the iterator.
    Before before = it->second;
    g_showing.erase(it);
    window.set_fullscreen(false);
    if (before.size)
        set_inner_size(native, *before.size);
    if (before.position)
        move_to(native, *before.position);
    return {};
}

std::expected<void, std::string> show_screen(framework::App& app, const std::string& label, bool on)
{
    auto* window = app.window(label);
    if (!window)
        return std::unexpected(std::string("window handle is unavailable"));
    return show_screen(*window, on);
}

void forget(const std::string& label)
{
    std::lock_guard lock(g_mutex);
    g_showing.erase(label);
}

bool showing(const std::string& label)
{
    std::lock_guard lock(g_mutex);
    return g_showing.contains(label);
}

}
