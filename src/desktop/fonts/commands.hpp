#pragma once
// The rows of the system font commands.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::fonts {

[[nodiscard]] std::vector<framework::Command> commands();

}
