#pragma once
// The row of the media relay command.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::media_relay {

[[nodiscard]] std::vector<framework::Command> commands();

}
