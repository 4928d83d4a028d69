/*
 * Answers the page's event commands. The arguments are parsed first, the listener commands succeed
 * without touching anything, and the emit commands check the event name before handing the payload
 * to the application. Each path through handle settles the responder once and returns, and a new
 * branch has to do the same.
 */
#include "framework/plugins/event/event_plugin.hpp"

#include <cctype>

#include <fmt/core.h>

namespace app_lib::framework::plugins::event {

namespace {

// An event name: letters, digits and "-", "/", ":", "_" (the names the page's listeners use).
bool valid_name(const std::string& name)
{
    // The loop below finds nothing to refuse in an empty name, so it is turned away here.
    if (name.empty())
        return false;
    // Read as unsigned char because std::isalnum is undefined for negative values, which bytes
    // above 127 could otherwise become.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
    return true;
}

}

void EventPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    auto parsed = request.json_body();
    if (!parsed) {
        responder.reject(fmt::format("invalid args for command `{}`: {}", command, parsed.error()));
        return;
    }
    Json args = *parsed;
    // A missing key and a value that is not text both give nothing, so callers refuse them alike.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = args.find(key);
        if (it == args.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    if (command == "listen" || command == "unlisten") {
        responder.resolve(Json(nullptr));
        return;
    }
    if (command != "emit" && command != "emit_to") {
        responder.reject(fmt::format("plugin:event|{} is not supported", command));
        return;
    }
    auto name = text("event");
    if (!name || !valid_name(*name)) {
        responder.reject("invalid args `event`: an event name of letters, digits, \"-\", \"/\", \":\" or \"_\"");
        return;
    }
    // A missing payload is sent as null.
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    if (command == "emit") {
        m_app.emit(*name, payload);
    } else {
        auto target = text("target");
        if (!target) {
            responder.reject("invalid args `target`: the label of an app window");
            return;
        }
        m_app.emit_to(*target, *name, payload);
    }
    responder.resolve(Json(nullptr));
}

}
