/*
 * Decodes call arguments and words the common refusals. json_args yields an object, from which the
 * other readers take members.
 */
#include "framework/plugins/common.hpp"

#include <fmt/format.h>

namespace app_lib::framework::plugins {

// A body like [1] parses but is refused here, so a caller that gets a value can look up members in
// it.
std::expected<nlohmann::json, std::string> json_args(const IpcRequest& request)
{
    auto args = request.json_body();
    if (!args)
        return std::unexpected(fmt::format("invalid arguments: {}", args.error()));
    if (!args->is_object())
        return std::unexpected(std::string("invalid arguments: expected an object"));
    return std::move(*args);
}

// Null counts as missing; 5 is refused as not a text, and "" is accepted.
std::expected<std::string, std::string> text_arg(const nlohmann::json& args, std::string_view key)
{
    auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return std::unexpected(fmt::format("invalid arguments: missing required key {}", key));
    if (!it->is_string())
        return std::unexpected(fmt::format("invalid arguments: {} must be a text", key));
    return it->get<std::string>();
}

// A member of another type counts as absent too: 5 gives nothing, not an error.
std::optional<std::string> optional_text(const nlohmann::json& args, std::string_view key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The reference points into `args` or at one static null, so it is good only while `args` lives
// and stays unchanged; a temporary must not be passed if the result is kept.
const nlohmann::json& option(const nlohmann::json& args, std::string_view key, std::string_view member)
{
    static const nlohmann::json null;
    auto it = args.find(key);
    if (it == args.end() || !it->is_object())
        return null;
    auto m = it->find(member);
    return m == it->end() ? null : *m;
}

std::string unsupported(std::string_view plugin, std::string_view command)
{
    return fmt::format("plugin:{}|{} is not supported", plugin, command);
}

std::string unknown_command(std::string_view plugin, std::string_view command)
{
    return fmt::format("unknown command plugin:{}|{}", plugin, command);
}

}
