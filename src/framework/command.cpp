/*
 * Gives a command its view of one IPC request: the JSON arguments, parsed on first use, and the
 * error texts for parameters that cannot be filled. missing_key and bytes_payload word the reason
 * and wrap it through invalid_args.
 */
#include "framework/command.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/window_label.hpp"

namespace app_lib::framework {

Call::Call(StateRegistry& states, Runtime& runtime, const IpcRequest& request, Responder* responder)
    : m_states(states)
    , m_runtime(runtime)
    , m_request(request)
    , m_responder(responder)
{ }

// Prefers arguments the request already carries, else parses the body and keeps the result in
// m_args. An empty body counts as an empty object. A parse error is not kept, so a later call
// parses again. The pointer leads into the request or m_args and must not outlive them.
std::expected<const Json*, std::string> Call::arguments()
{
    if (m_request.arguments)
        return &*m_request.arguments;
    if (!m_args) {
        if (m_request.body.empty()) {
            m_args.emplace(Json::object());
        } else {
            auto parsed = base::parse_json<Json>(m_request.body);
            if (!parsed)
                return std::unexpected(std::move(parsed.error()));
            m_args.emplace(std::move(*parsed));
        }
    }
    return &*m_args;
}

std::string Call::state_missing(std::string_view field) const
{
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
        command());
}

std::string Call::invalid_args(std::string_view key, std::string_view message) const
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command(), message);
}

// Key "path" of command "open" gives "invalid args `path` for command `open`: command open missing
// required key path".
std::string Call::missing_key(std::string_view key) const
{
    return invalid_args(key, fmt::format("command {} missing required key {}", command(), key));
}

std::string Call::bytes_payload(std::string_view key) const
{
    return invalid_args(key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command(), key));
}

namespace param {

// The label is tested first, so a refused call never reaches call.window().
std::expected<CallingWindow, std::string> WebviewWindow::take(Call& call) const
{
    // A web-view window is an app window whose own web view made the call; child web views
    // (web tabs) are not.
    if (!base::is_app_window_label(call.request().webview_label))
        return std::unexpected(std::string(kNotWebviewWindow));
    return call.window();
}

}

}
