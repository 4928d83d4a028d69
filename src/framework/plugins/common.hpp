#pragma once
// Small helpers shared by the plug-ins: argument decoding and the standard refusals.
// Pure; any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/ipc.hpp"
#include "framework/runtime.hpp"

namespace app_lib::framework::plugins {

// The call's JSON arguments (an empty body is an empty object).
[[nodiscard]] std::expected<nlohmann::json, std::string> json_args(const IpcRequest& request);

// The member `key` as text; an error naming the key when it is absent or not a text.
[[nodiscard]] std::expected<std::string, std::string> text_arg(const nlohmann::json& args, std::string_view key);
// The member `key` as text, or nothing when absent or null.
[[nodiscard]] std::optional<std::string> optional_text(const nlohmann::json& args, std::string_view key);
// args[key][member] when args[key] is an object; null otherwise.
[[nodiscard]] const nlohmann::json& option(const nlohmann::json& args, std::string_view key, std::string_view member);

// Runs `run(command, request)` on the runtime's blocking pool and settles the responder with
// its reply or error. `run` must outlive the task (plug-ins live until exit).
template <class Run>
void settle_on_worker(Runtime& runtime, std::string_view command, IpcRequest&& request, Responder&& responder, Run run)
{
    runtime.spawn_blocking([run, command = std::string(command), request = std::move(request),
                               responder = std::move(responder)]() mutable {
        auto reply = run(command, request);
        if (reply)
            responder.resolve(std::move(*reply));
        else
            responder.reject(std::move(reply.error()));
    });
}

// "plugin:NAME|cmd is not supported" for granted commands this program does not carry out.
[[nodiscard]] std::string unsupported(std::string_view plugin, std::string_view command);
// "unknown command plugin:NAME|cmd" for names the plug-in does not know.
[[nodiscard]] std::string unknown_command(std::string_view plugin, std::string_view command);

}
