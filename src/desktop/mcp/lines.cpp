/*
 * Builds the one-line JSON-RPC errors that go back over a connection and gives outgoing lines
 * their final form. A request is parsed only for its id, which the answer repeats so that the
 * caller can match the two.
 */
#include "desktop/mcp/lines.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app_lib::desktop::mcp {

std::optional<std::string> error_reply(std::string_view line, std::string_view message)
{
    const auto value = base::parse_json(line);
    if (!value || !value->is_object() || !value->contains("id"))
        return std::nullopt;
    nlohmann::json answer; // std::map: members come out in sorted key order
    answer["error"] = nlohmann::json::object();
    answer["error"]["code"] = -32000;
    answer["error"]["message"] = message;
    answer["id"] = (*value)["id"];
    answer["jsonrpc"] = "2.0";
    // The replace handler turns invalid UTF-8 in the message into U+FFFD; the default one would
    // throw.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string too_long_reply()
{
    nlohmann::json answer;
    answer["error"] = {{"code", -32600}, {"message", fmt::format("request line longer than {} bytes", kLineLimit)}};
    answer["id"] = nullptr;
    answer["jsonrpc"] = "2.0";
    return answer.dump();
}

std::string line_bytes(std::string_view line)
{
    std::string bytes(base::trim_end(line));
    bytes += '\n';
    return bytes;
}

}
