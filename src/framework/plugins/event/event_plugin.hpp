#pragma once
// The event plug-in: pages send events to every app window or to one of them.
//   emit {event, payload}            -> null   (every app window, the sender included)
//   emit_to {target, event, payload} -> null   (the app window labelled `target`)
//   listen {event}, unlisten {event} -> null   (listeners live in the page; nothing to keep here)
// Events never reach web tabs. When an app window is destroyed the application sends
// "window-destroyed" {label} to the windows that remain.

#include <string_view>

#include "framework/app.hpp"
#include "framework/plugin.hpp"

namespace app_lib::framework::plugins::event {

inline constexpr std::string_view kWindowDestroyed = "window-destroyed";

class EventPlugin final : public Plugin {
public:
    explicit EventPlugin(App& app)
        : m_app(app)
    { }
    [[nodiscard]] std::string_view name() const override { return "event"; }
    // UI thread; settles at once.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;

private:
    App& m_app;
};

}
