#pragma once
// The rows of the commands on files handed in from outside.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::opened {

[[nodiscard]] std::vector<framework::Command> commands();

}
