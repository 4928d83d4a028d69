#pragma once
// The rows of the web-tab commands.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::web {

[[nodiscard]] std::vector<framework::Command> commands();

}
