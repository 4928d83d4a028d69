#pragma once
// The row of the video embed relay command; the relay is not built yet, so it answers
// "notImplemented".

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::embed_relay {

[[nodiscard]] std::vector<framework::Command> commands();

}
