#pragma once
// The command dispatcher: the application's one handler of its own IPC commands.
//
// It matches the command name byte for byte against the table, runs a UI-thread command inline
// and a waiting command as a task on the runtime, takes the shared states and decodes the
// arguments in declaration order, and settles the responder exactly once with the handler's
// answer or the first refusal text.
//
// Threads: handle() runs on the UI thread (the transport calls it there); a waiting command's
// task runs on a runtime worker. The dispatcher keeps no state between calls.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/command.hpp"
#include "framework/ipc.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"

namespace app_lib {

// "Command {} not found": the answer to a name outside the table.
[[nodiscard]] std::string command_not_found(std::string_view name);

class Dispatcher {
public:
    Dispatcher(framework::StateRegistry& states, framework::Runtime& runtime, std::vector<framework::Command> table);
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // UI thread. Answers every call, an unknown name with command_not_found().
    void handle(framework::IpcRequest&& request, framework::Responder&& responder);

    // UI thread. False (and the responder untouched) for a name outside the table; otherwise
    // takes the responder and answers it, now or from the runtime.
    bool dispatch(framework::IpcRequest&& request, framework::Responder& responder);

    // The handler to install in the application (calls handle()). The dispatcher must outlive it.
    [[nodiscard]] framework::IpcHandler handler();

    [[nodiscard]] const framework::Command* find(std::string_view name) const;
    [[nodiscard]] const std::vector<framework::Command>& commands() const { return m_table; }

    // Runs one command to its outcome on the calling thread (states, arguments, handler). A handler
    // that answers on its own takes `responder`; its outcome is then no answer.
    [[nodiscard]] framework::Outcome run(const framework::Command& command, const framework::IpcRequest& request,
        framework::Responder* responder = nullptr);

private:
    framework::StateRegistry& m_states;
    framework::Runtime& m_runtime;
    std::vector<framework::Command> m_table;
    std::unordered_map<std::string_view, std::size_t> m_index;
};

}
