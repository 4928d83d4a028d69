#pragma once
// What the agent and MCP components need of the framework's events. The framework's emitter
// implements it (a one-line adapter at wiring time); tests record.
// Any thread may call it; implementations post to the UI thread and keep per-view order.

#include <string_view>

#include <nlohmann/json.hpp>

namespace app_lib::desktop::agent {

class EventSink {
public:
    virtual ~EventSink() = default;
    // To the app window (its page view) with this label; a window that is gone is no error.
    virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;
    // To every app page ("main" and "win-N" views), never to web tabs.
    virtual void emit_to_app_pages(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}
