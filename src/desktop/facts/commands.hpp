#pragma once
// The rows of the desktop facts commands.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::facts {

[[nodiscard]] std::vector<framework::Command> commands();

}
