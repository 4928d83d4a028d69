// The headless IPC harness: the real dispatcher and handlers without windows, driven over
// JSON lines.
//
// Input, one JSON object per line on standard input:
//   {"cmd": "vault_status", "args": {...}, "label": "main", "id": 7}
//   optional: "raw": "<base64 body>" with "headers": {"x-name": "..."} for raw-body commands,
//   "origin" (default "varzo://localhost"), "mainFrame" (default true).
// Output, one line per call on standard output, in the order the calls settle:
//   {"ok":true,"reply":<json>}   {"ok":true,"bytes":"<base64>"}   {"ok":false,"error":"..."}
//   each with the call's "id" when it had one. A line that is not a call answers
//   {"ok":false,"error":"harness: ..."}.
// At the end of input the harness waits for every pending call, then exits with status 0.
// Log records go to standard error.
// As in the app, program commands pass the IPC transport's caller check and plug-in commands
// ("plugin:NAME|cmd") the runtime authority's grants, so "web-1" callers are refused either way.
// Plug-ins served: sql, with its database files in $XDG_CONFIG_HOME/com.varzo.app.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "base/json.hpp"
#include "framework/ipc.hpp"
#include "framework/ipc_access.hpp"
#include "framework/plugin.hpp"
#include "framework/plugins/sql/sql_plugin.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "lib/access.hpp"
#include "lib/commands/table.hpp"
#include "lib/dispatcher.hpp"
#include "tools/ipc_harness/states.hpp"

namespace {

using app_lib::framework::Json;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const app_lib::framework::Bytes& in)
{
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == in.size()) {
        unsigned v = in[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<app_lib::framework::Bytes> unbase64(const std::string& in)
{
    app_lib::framework::Bytes out;
    unsigned value = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=')
            break;
        const char* p = std::char_traits<char>::find(kAlphabet, 64, c);
        if (!p)
            return std::nullopt;
        value = (value << 6) | static_cast<unsigned>(p - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((value >> bits) & 0xff));
        }
    }
    return out;
}

// Writes whole lines from any thread and counts the calls still open.
class Output {
public:
    void opened()
    {
        std::lock_guard lock(m_mutex);
        ++m_open;
    }
    void write(Json line, const Json& id)
    {
        if (!id.is_null())
            line["id"] = id;
        std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::lock_guard lock(m_mutex);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void closed()
    {
        std::lock_guard lock(m_mutex);
        if (--m_open == 0)
            m_done.notify_all();
    }
    void wait_all()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_open == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::size_t m_open {0};
};

Json outcome_line(app_lib::framework::IpcOutcome&& outcome)
{
    Json line = Json::object();
    line["ok"] = outcome.ok;
    if (!outcome.ok)
        line["error"] = outcome.error;
    else if (auto* bytes = std::get_if<app_lib::framework::Bytes>(&outcome.reply))
        line["bytes"] = base64(*bytes);
    else
        line["reply"] = app_lib::framework::json_of(outcome.reply);
    return line;
}

}

int main()
{
    using namespace app_lib;
    std::ios::sync_with_stdio(false);
    // Standard output carries the answer lines alone: log records go to standard error.
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("harness", std::make_shared<spdlog::sinks::stderr_sink_mt>()));

    framework::StateRegistry states;
    framework::Runtime runtime;
    ipc_harness::register_headless_states(states);
    Dispatcher dispatcher(states, runtime, commands::table());
    auto authority = access::authority(access::base_dirs());
    framework::plugins::sql::SqlPlugin sql(
        std::make_shared<framework::plugins::sql::Databases>(authority->dirs().app_config()), runtime);
    Output output;

    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        auto parsed = base::parse_json<Json>(text);
        if (!parsed) {
            output.write(Json {{"ok", false}, {"error", "harness: " + parsed.error()}}, nullptr);
            continue;
        }
        Json call = std::move(*parsed);
        Json id = call.is_object() && call.contains("id") ? call["id"] : Json(nullptr);
        if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
            output.write(Json {{"ok", false}, {"error", "harness: a call needs \"cmd\" as a string"}}, id);
            continue;
        }
        framework::IpcRequest request;
        request.command = call["cmd"].get<std::string>();
        request.webview_label = call.value("label", std::string("main"));
        request.origin = call.value("origin", access::origin());
        request.main_frame = call.value("mainFrame", true);
        if (call.contains("raw")) {
            auto body = call["raw"].is_string() ? unbase64(call["raw"].get<std::string>()) : std::nullopt;
            if (!body) {
                output.write(Json {{"ok", false}, {"error", "harness: \"raw\" must be Base64 text"}}, id);
                continue;
            }
            request.content_type = "application/octet-stream";
            request.body = std::move(*body);
            if (call.contains("headers") && call["headers"].is_object())
                for (auto& [k, v] : call["headers"].items())
                    if (v.is_string())
                        request.headers[k] = v.get<std::string>();
        } else {
            request.content_type = "application/json";
            std::string body = call.contains("args") ? call["args"].dump() : "{}";
            request.body.assign(body.begin(), body.end());
        }

        output.opened();
        framework::Responder responder([&output, id](framework::IpcOutcome&& outcome) {
            output.write(outcome_line(std::move(outcome)), id);
            output.closed();
        });
        std::string_view plugin, cmd;
        if (framework::split_plugin_command(request.command, plugin, cmd)) {
            if (auto refusal = authority->check(request, plugin, cmd)) {
                responder.reject(*refusal);
                continue;
            }
            if (plugin != sql.name()) {
                responder.reject("harness: plug-in commands are not served headless: " + request.command);
                continue;
            }
            std::string command(cmd);
            sql.handle(command, std::move(request), std::move(responder));
            continue;
        }
        if (auto refusal = framework::refuse_caller(request, access::origin())) {
            responder.reject(*refusal);
            continue;
        }
        dispatcher.handle(std::move(request), std::move(responder));
    }
    output.wait_all();
    runtime.shutdown();
    return 0;
}
