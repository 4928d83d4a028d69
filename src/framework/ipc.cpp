/*
 * Reads a page call's arguments and delivers its single answer. A responder holds its callback
 * until the first resolve, reject, destruction or overwriting assignment; each of these goes
 * through settle, which empties it, so later attempts do nothing.
 */
#include "framework/ipc.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

namespace app_lib::framework {

// Arguments already taken apart win over the body. The result sorts its keys, unlike the ordered
// `arguments`.
std::expected<nlohmann::json, std::string> IpcRequest::json_body() const
{
    if (arguments)
        return nlohmann::json(*arguments);
    if (body.empty())
        return nlohmann::json::object();
    return base::parse_json(body);
}

Json json_of(const Reply& reply)
{
    if (const auto* json = std::get_if<Json>(&reply))
        return *json;
    // Text that doesn't parse becomes null, as bytes do.
    if (const auto* written = std::get_if<JsonText>(&reply))
        return base::parse_json<Json>(written->text).value_or(Json(nullptr));
    if (const auto* list = std::get_if<TextList>(&reply)) {
        Json out = Json::array();
        for (const auto& text : list->texts)
            out.push_back(base::lossy_utf8(text));
        return out;
    }
    return nullptr;
}

// Held by pointer because a moved-from unique_ptr is surely null, while a moved-from std::function
// may still hold its target; settled() and the destructor rely on this.
Responder::Responder(Settle settle)
    : m_settle(std::make_unique<Settle>(std::move(settle)))
{ }

Responder& Responder::operator=(Responder&& other) noexcept
{
    if (this != &other) {
        if (m_settle)
            settle({false, Json(), kDroppedResponse});
        m_settle = std::move(other.m_settle);
    }
    return *this;
}

Responder::~Responder()
{
    if (m_settle)
        settle({false, Json(), kDroppedResponse});
}

void Responder::settle(IpcOutcome&& outcome)
{
    // Emptied before the call, so a callback that comes back to this responder finds it settled.
    auto fn = std::move(m_settle);
    if (fn && *fn)
        (*fn)(std::move(outcome));
}

void Responder::resolve(Reply reply)
{
    if (m_settle)
        settle({true, std::move(reply), {}});
}

void Responder::reject(std::string error)
{
    // Whatever a failure echoes, its text stays readable: values are cut where they are
    // quoted, and this bounds the rest.
    if (error.size() > kErrorTextLimit)
        error = base::clip(error, kErrorTextLimit);
    if (m_settle)
        settle({false, Json(), std::move(error)});
}

}
