/*
 * Routes an IPC request to its command: handle() calls dispatch(), which finds the row, run()
 * turns the invocation into an outcome, and settle() delivers it. UI-thread commands finish before
 * dispatch() returns, while waiting ones carry the request and responder into a runtime task. That
 * task holds the dispatcher and a pointer into its table, so both must outlive queued work.
 */
#include "lib/dispatcher.hpp"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "base/text.hpp"

namespace app_lib {

std::string command_not_found(std::string_view name)
{
    return fmt::format("Command {} not found", base::clip(name));
}

// ---- Dispatcher -----------------------------------------------------------------------------

Dispatcher::Dispatcher(
    framework::StateRegistry& states, framework::Runtime& runtime, std::vector<framework::Command> table)
    : m_states(states)
    , m_runtime(runtime)
    , m_table(std::move(table))
{
    m_index.reserve(m_table.size());
    // The index keys are views of the names inside m_table, so the table must stay unchanged after
    // this loop: a reallocation or a rename would leave them dangling.
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        if (!m_index.emplace(m_table[i].name, i).second)
            throw std::logic_error("command registered twice: " + m_table[i].name);
    }
}

const framework::Command* Dispatcher::find(std::string_view name) const
{
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_table[it->second];
}

framework::Outcome Dispatcher::run(
    const framework::Command& command, const framework::IpcRequest& request, framework::Responder* responder)
{
    framework::Call call(m_states, m_runtime, request, responder);
    // Exceptions end here as refusal text, so a throwing handler unwinds neither the UI thread's
    // caller nor a runtime worker.
    try {
        return command.invoke(call);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("the command failed"));
    }
}

namespace {

// A handler that took the responder answers on its own; the dispatcher answers the others.
void settle(framework::Responder& responder, framework::Outcome&& outcome)
{
    if (responder.settled())
        return;
    if (outcome)
        responder.resolve(std::move(*outcome));
    else
        responder.reject(std::move(outcome.error()));
}

}

bool Dispatcher::dispatch(framework::IpcRequest&& request, framework::Responder& responder)
{
    const framework::Command* command = find(request.command);
    if (!command)
        return false;
    if (command->runs_on == framework::RunsOn::UiThread) {
        settle(responder, run(*command, request, &responder));
        return true;
    }
    // A waiting command: the whole message moves into a task; the UI thread returns at once.
    // A task that cannot be queued (runtime shut down) drops its responder, which rejects.
    m_runtime.spawn([this, command, request = std::move(request), responder = std::move(responder)]() mutable {
        // Works on the task's own request and responder; those passed to dispatch() have been
        // moved from by now.
        settle(responder, run(*command, request, &responder));
    });
    return true;
}

void Dispatcher::handle(framework::IpcRequest&& request, framework::Responder&& responder)
{
    // Copied first, because dispatch() may move the request away while the refusal still needs the
    // name.
    std::string name = request.command;
    framework::Responder owned = std::move(responder);
    // On false nothing has been moved out of `owned`, so it can still reject.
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
