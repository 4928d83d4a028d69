#pragma once
// The rows of the update and restart commands.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::update {

[[nodiscard]] std::vector<framework::Command> commands();

}
