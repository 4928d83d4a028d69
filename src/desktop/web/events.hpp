#pragma once
// The "web-page" event: a JSON object whose first key is "kind", then the tab id, then the
// fields of that kind.

#include <string_view>

#include "framework/ipc.hpp"

namespace app_lib::desktop::web {

[[nodiscard]] inline framework::Json page_event(std::string_view kind, std::string_view id)
{
    framework::Json event = framework::Json::object();
    event["kind"] = std::string(kind);
    event["id"] = std::string(id);
    return event;
}

}
