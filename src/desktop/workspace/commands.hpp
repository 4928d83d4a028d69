#pragma once
// The rows of the workspace file commands (file_commands.hpp) and the transfer commands
// (transfer_commands.hpp).

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::workspace {

[[nodiscard]] std::vector<framework::Command> commands();

}
