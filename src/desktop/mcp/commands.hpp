#pragma once
// The rows of the MCP relay commands.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::mcp {

[[nodiscard]] std::vector<framework::Command> commands();

}
