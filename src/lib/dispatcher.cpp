#include "lib/dispatcher.hpp"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

namespace app_lib {

std::string command_not_found(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

// ---- Call -----------------------------------------------------------------------------------

Call::Call(framework::StateRegistry& states, framework::Runtime& runtime, const IpcRequest& request)
    : m_states(states)
    , m_runtime(runtime)
    , m_request(request)
{ }

std::expected<const Json*, std::string> Call::arguments()
{
    if (!m_args) {
        if (m_request.body.empty()) {
            m_args.emplace(Json::object());
        } else {
            try {
                m_args.emplace(Json::parse(m_request.body.begin(), m_request.body.end()));
            } catch (const Json::parse_error& e) {
                return std::unexpected(std::string(e.what()));
            }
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

std::expected<CallingWindow, std::string> WebviewWindow::take(Call& call) const
{
    // A web-view window is a window whose own web view made the call: "main" or "win-N".
    // Child web views (web tabs, "web-...") are not.
    auto label = std::string_view(call.request().webview_label);
    bool own = label == "main" || (label.starts_with("win-") && label.size() > 4);
    if (!own)
        return std::unexpected(std::string(kNotWebviewWindow));
    return call.window();
}

}

// ---- Dispatcher -----------------------------------------------------------------------------

Dispatcher::Dispatcher(framework::StateRegistry& states, framework::Runtime& runtime, std::vector<Command> table)
    : m_states(states)
    , m_runtime(runtime)
    , m_table(std::move(table))
{
    m_index.reserve(m_table.size());
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        if (!m_index.emplace(m_table[i].name, i).second)
            throw std::logic_error("command registered twice: " + m_table[i].name);
    }
}

const Command* Dispatcher::find(std::string_view name) const
{
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_table[it->second];
}

Outcome Dispatcher::run(const Command& command, const framework::IpcRequest& request)
{
    Call call(m_states, m_runtime, request);
    try {
        return command.invoke(call);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("the command failed"));
    }
}

namespace {

void settle(framework::Responder& responder, Outcome&& outcome)
{
    if (outcome)
        responder.resolve(std::move(*outcome));
    else
        responder.reject(std::move(outcome.error()));
}

}

bool Dispatcher::dispatch(framework::IpcRequest&& request, framework::Responder& responder)
{
    const Command* command = find(request.command);
    if (!command)
        return false;
    if (command->runs_on == RunsOn::UiThread) {
        settle(responder, run(*command, request));
        return true;
    }
    // A waiting command: the whole message moves into a task; the UI thread returns at once.
    // A task that cannot be queued (runtime shut down) drops its responder, which rejects.
    m_runtime.spawn([this, command, request = std::move(request), responder = std::move(responder)]() mutable {
        settle(responder, run(*command, request));
    });
    return true;
}

void Dispatcher::handle(framework::IpcRequest&& request, framework::Responder&& responder)
{
    std::string name = request.command;
    framework::Responder owned = std::move(responder);
    if (!dispatch(std::move(request), owned))
        owned.reject(command_not_found(name));
}

framework::IpcHandler Dispatcher::handler()
{
    return [this](framework::IpcRequest&& request, framework::Responder&& responder) {
        handle(std::move(request), std::move(responder));
    };
}

}
