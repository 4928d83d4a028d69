/*
 * Opens, tracks and closes the application's windows, holding for a label the route it shows and
 * the generation of its latest close request. open either returns a window that already has the
 * route or reserves a new label and has the UI thread build the window. A close request on an
 * extra window is prevented, announced to its page and given a timer, which destroys the window
 * unless the generation has changed by then. The destroyed event removes both entries, which frees
 * the route for a new window.
 */
#include "desktop/app_windows/app_windows.hpp"

#include <cmath>
#include <thread>

#include <spdlog/spdlog.h>

#include "base/window_label.hpp"
#include "desktop/os/window.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::app_windows {

AppWindows::AppWindows(framework::App& app, Wire wire)
    : AppWindows(app, std::move(wire), Options {})
{ }

AppWindows::AppWindows(framework::App& app, Wire wire, Options options)
    : m_app(app)
    , m_wire(std::move(wire))
    , m_options(options)
{ }

void bring_forward(framework::Window& window)
{
    window.unminimize();
    window.show();
    window.focus();
}

void cascade(framework::Window& source, framework::Window& created)
{
    auto maximized = os::is_maximized(source.native());
    if (!maximized || *maximized || source.is_fullscreen())
        return;
    auto where = os::outer_position(source.native());
    auto scale = os::scale_factor(source.native());
    if (!where || !scale)
        return;
    // The offset follows the source's scale and is cut to whole pixels: 32 at a scale of 1.0, 40
    // at 1.25, 35 at 1.1.
    int d = static_cast<int>(std::trunc(32.0 * *scale));
    os::move_to(created.native(), {where->x + d, where->y + d});
}

std::expected<std::string, std::string> AppWindows::open(const std::string& caller, const std::string& route)
{
    if (!valid_route(route))
        return std::unexpected(std::string(kBadRoute));
    const auto& defs = m_app.config().windows;
    auto main = std::ranges::find(defs, std::string("main"), &framework::WindowDefinition::label);
    if (main == defs.end())
        return std::unexpected(std::string(kNoConfig));
    // A copy of the main window's definition, so a new window takes over its settings; just the
    // label and the address are replaced below.
    framework::WindowDefinition def = *main;

    // fetch_add returns the old value, so the first label is "win-1". The number is used up even
    // when the route is already open or the build fails, so labels can have gaps.
    std::string label = "win-" + std::to_string(m_next.fetch_add(1) + 1);
    {
        // Looking for the route and reserving it happen under one lock, so two workers opening the
        // same route at once do not both build a window.
        std::lock_guard lock(m_routes_mutex);
        if (auto existing = claim(m_routes, route, label)) {
            // Window calls belong on the UI thread and nothing here needs their result, so this is
            // posted without waiting. The label is looked up again there, because the window may
            // have closed by then.
            framework::post([&app = m_app, target = *existing] {
                if (auto* w = app.window(target))
                    bring_forward(*w);
            });
            return *existing;
        }
    }

    def.label = label;
    // A full address, so that no route text is ever read as an address of its own.
    auto first = route.find_first_not_of('/');
    def.url =
        m_app.config().scheme + "://localhost/" + (first == std::string::npos ? std::string() : route.substr(first));
    std::expected<void, std::string> built;
    // Waiting is what makes the captures by reference valid: `def` and `built` live on this
    // worker's stack.
    framework::post_and_wait([&] {
        auto made = m_app.create_window(def);
        if (!made) {
            built = std::unexpected(made.error());
            return;
        }
        if (m_wire)
            m_wire(m_app, **made);
        // The calling window may have closed since the command was sent; the new one then stays
        // where it was created.
        if (auto* source = m_app.window(caller))
            cascade(*source, **made);
    });
    if (!built) {
        // Gives the reserved route back. Otherwise later calls for it would return a label that
        // has no window.
        std::lock_guard lock(m_routes_mutex);
        m_routes.erase(label);
        return std::unexpected(built.error());
    }
    return label;
}

void AppWindows::set_route(const std::string& caller, const std::string& route)
{
    // A label that is no app window or an invalid route is ignored without an error, and the
    // stored route stays as it was.
    if (!base::is_app_window_label(caller) || !valid_route(route))
        return;
    std::lock_guard lock(m_routes_mutex);
    m_routes[caller] = route;
}

bool AppWindows::focus(const std::string& label)
{
    if (!base::is_app_window_label(label))
        return false;
    auto* w = m_app.window(label);
    if (!w)
        return false;
    bring_forward(*w);
    return true;
}

std::vector<std::string> AppWindows::labels() const
{
    std::vector<std::string> out;
    for (auto& label : m_app.window_labels())
        if (base::is_app_window_label(label))
            out.push_back(std::move(label));
    return out;
}

void AppWindows::close_now(const std::string& caller)
{
    if (!base::is_extra_window_label(caller))
        return;
    if (auto* w = m_app.window(caller))
        w->destroy();
}

void AppWindows::keep_open(const std::string& caller)
{
    if (!base::is_extra_window_label(caller))
        return;
    std::lock_guard lock(m_closes_mutex);
    // Taking a new generation is the whole cancellation: a timer that is still asleep holds the
    // old number and gives up when it wakes.
    next_close(m_closes, caller);
}

void AppWindows::close_requested(const std::string& label)
{
    std::uint64_t generation = 0;
    {
        // The generation is taken before the page is told, so a keep_open in answer to the event
        // comes after it. A second close request also outdates the first timer, which restarts the
        // wait.
        std::lock_guard lock(m_closes_mutex);
        generation = next_close(m_closes, label);
    }
    m_app.emit_to(label, "window-closing", nullptr);
    try {
        // The detached thread holds a shared reference to this state, so the object must be owned
        // by a std::shared_ptr when a close is requested.
        std::thread([self = shared_from_this(), label, generation] {
            std::this_thread::sleep_for(self->m_options.close_grace);
            bool current = false;
            {
                std::lock_guard lock(self->m_closes_mutex);
                auto it = self->m_closes.find(label);
                // If this request got generation 4 and keep_open then moved it to 5, the
                // comparison fails and the window stays. A missing entry means that the window is
                // already gone.
                current = it != self->m_closes.end() && it->second == generation;
            }
            if (!current)
                return;
            framework::post([self, label] {
                if (auto* w = self->m_app.window(label))
                    w->destroy();
            });
        }).detach();
    } catch (const std::system_error& e) {
        // The window stays open with its close prevented; the page can still close it.
        spdlog::warn("[window] could not start the close timer of {}: {}", label, e.what());
    }
}

void on_window_event(
    const std::shared_ptr<AppWindows>& windows, framework::Window& window, framework::WindowEvent& event)
{
    // Done before the state is looked at, so an extra window does not close by itself even when
    // `windows` is null.
    if (event.kind == framework::WindowEventKind::CloseRequested && base::is_extra_window_label(window.label()))
        event.prevent_close();
    if (windows)
        windows->on_window_event(window, event);
}

void AppWindows::on_window_event(framework::Window& window, framework::WindowEvent& event)
{
    const auto& label = window.label();
    switch (event.kind) {
    case framework::WindowEventKind::CloseRequested:
        if (!base::is_extra_window_label(label))
            return;
        event.prevent_close();
        close_requested(label);
        return;
    case framework::WindowEventKind::Destroyed: {
        {
            // The inner block releases the routes lock before the closes lock is taken. Erasing
            // the close entry also ends the interest of a timer that is still asleep.
            std::lock_guard lock(m_routes_mutex);
            m_routes.erase(label);
        }
        std::lock_guard lock(m_closes_mutex);
        m_closes.erase(label);
        return;
    }
    default:
        return;
    }
}

std::optional<std::string> AppWindows::route_of(const std::string& label) const
{
    std::lock_guard lock(m_routes_mutex);
    auto it = m_routes.find(label);
    if (it == m_routes.end())
        return std::nullopt;
    // Returned as a copy made under the lock; a reference into the map could dangle after an
    // erase.
    return it->second;
}

std::optional<std::uint64_t> AppWindows::generation_of(const std::string& label) const
{
    std::lock_guard lock(m_closes_mutex);
    auto it = m_closes.find(label);
    if (it == m_closes.end())
        return std::nullopt;
    return it->second;
}

}
