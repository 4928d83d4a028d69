#pragma once
// A plug-in call with JSON arguments, as the transport hands it over.
#include <nlohmann/json.hpp>

#include "framework/ipc.hpp"

namespace app_lib::framework::plugins::sql {

inline IpcRequest json_request(const nlohmann::json& args)
{
    IpcRequest r;
    r.content_type = "application/json";
    auto text = args.dump();
    r.body.assign(text.begin(), text.end());
    return r;
}

}
