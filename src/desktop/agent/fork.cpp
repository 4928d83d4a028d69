/*
 * Forks an OpenCode session just before its last user message and returns the new session's id.
 * `agent_opencode_fork` finds how the run's server is reached, starting one for the folder if the
 * run has none of its own. `opencode_fork_before_last` then waits for the port, finds out which
 * API generation answers, reads the messages and posts the fork. Both generations follow the same
 * steps but differ in paths, field names and the shape of the answers.
 */
#include "desktop/agent/fork.hpp"

#include "desktop/agent/launch.hpp"
#include "desktop/agent/opencode_server.hpp"

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app_lib::desktop::agent {

using nlohmann::json;

namespace {

// Gives null both for a missing key and for a value that is no object, so lookups can be chained
// on unchecked answers. The pointer refers into `object`, which must outlive it.
const json* member(const json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The id of the last user message in the list answer, when it is a valid message id.
std::optional<std::string> last_user_message(ApiGeneration generation, const json& answer)
{
    const json* message = nullptr;
    if (generation == ApiGeneration::Newer) {
        const json* data = member(answer, "data");
        if (!data || !data->is_array() || data->empty())
            return std::nullopt;
        // The request asks for newest first, so the first user entry is the last message.
        for (const auto& element : *data)
            if (const json* type = member(element, "type"); type && *type == "user") {
                message = &element;
                break;
            }
    } else {
        if (!answer.is_array() || answer.empty())
            return std::nullopt;
        // This list is searched from its end for the latest user message. The role and the id both
        // sit inside "info", so that inner object is kept.
        for (auto it = answer.rbegin(); it != answer.rend(); ++it)
            if (const json* info = member(*it, "info"))
                if (const json* role = member(*info, "role"); role && *role == "user") {
                    message = info;
                    break;
                }
    }
    if (!message)
        return std::nullopt;
    const json* id = member(*message, "id");
    if (!id || !id->is_string() || !valid_opencode_id(id->get_ref<const std::string&>(), "msg_"))
        return std::nullopt;
    return id->get<std::string>();
}

std::expected<void, std::string> wait_for_port(std::uint16_t port, std::chrono::milliseconds limit)
{
    const auto first = std::chrono::steady_clock::now();
    for (;;) {
        // The limit is checked only after a failed attempt, so even a limit of zero tries once. If
        // attempts fail at once, a limit of 1 s gives tries at about 0, 250, 500, 750 and 1000 ms;
        // a slow last attempt can overrun it.
        auto connected = try_connect(port, std::chrono::seconds(2));
        if (connected)
            return {};
        if (std::chrono::steady_clock::now() - first >= limit)
            return std::unexpected(connected.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

}

bool valid_opencode_id(std::string_view id, std::string_view prefix)
{
    // The length includes the prefix. The narrow character set leaves out "/", "?" and "%", so an
    // id can be joined into a request path without escaping.
    return id.size() >= 4 && id.size() <= 64 && id.starts_with(prefix) && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::expected<std::string, std::string> opencode_fork_before_last(
    std::uint16_t port, std::string_view password, std::string_view session, std::chrono::milliseconds port_wait)
{
    // Checked before any waiting or network traffic, since the id becomes part of the path.
    if (!valid_opencode_id(session, "ses_"))
        return std::unexpected(std::string("bad session"));
    if (auto ready = wait_for_port(port, port_wait); !ready)
        return std::unexpected(ready.error());
    // When the generation cannot be determined, the older routes are used.
    const auto generation = opencode_api(port, password).value_or(ApiGeneration::Older);
    const bool newer = generation == ApiGeneration::Newer;
    const std::string sid(session);

    // The newer API filters and limits on the server; the older one returns the list, and
    // `last_user_message` does the choosing.
    const auto list = opencode_request(port, password, "GET",
        newer ? "/api/session/" + sid + "/message?type=user&order=desc&limit=1" : "/session/" + sid + "/message", "");
    if (!list)
        return std::unexpected(list.error());
    if (list->status != 200)
        return std::unexpected(fmt::format("messages: {}", list->status));
    const auto parsed = json_of(list->body);
    const auto message = parsed ? last_user_message(generation, *parsed) : std::nullopt;
    if (!message)
        return std::unexpected(std::string("no message to go back to"));

    const auto body = newer ? json {{"before", *message}} : json {{"messageID", *message}};
    const auto forked =
        opencode_request(port, password, "POST", (newer ? "/api/session/" : "/session/") + sid + "/fork", body.dump());
    if (!forked)
        return std::unexpected(forked.error());
    if (forked->status != 200)
        return std::unexpected(fmt::format("fork: {}", forked->status));
    const auto answer = json_of(forked->body);
    // The newer API wraps the new session in "data"; the older one answers with the session
    // itself.
    const json* holder = answer ? (newer ? member(*answer, "data") : &*answer) : nullptr;
    const json* id = holder ? member(*holder, "id") : nullptr;
    if (!id || !id->is_string() || !valid_opencode_id(id->get_ref<const std::string&>(), "ses_"))
        return std::unexpected(std::string("fork: no id"));
    return id->get<std::string>();
}

std::expected<std::string, std::string> agent_opencode_fork(
    Agents& agents, const Host& host, const std::string& window, std::uint64_t run, std::string_view session)
{
    // Two layers are tested: an error from the lookup is passed on, and a lookup that succeeds
    // without a record means "no server".
    const auto record = agents.fork_of(run, window);
    if (!record)
        return std::unexpected(record.error());
    if (!*record)
        return std::unexpected(std::string("no server"));
    // The run has its own server, so that one is asked and no second one is started.
    if (const auto* own = std::get_if<OpenCodeFork::Server>(&(*record)->form))
        return opencode_fork_before_last(own->port, own->password, session);
    const auto& folder = std::get<OpenCodeFork::Folder>((*record)->form);
    // `server` has to stay in scope until the fork returns, because the call talks to it
    // throughout.
    auto server = opencode_serve(host, folder.folder, folder.ignore_config);
    if (!server)
        return std::unexpected(server.error());
    return opencode_fork_before_last(server->port(), server->password(), session);
}

}
