#pragma once
// The command table: 116 commands, 65 on the UI thread and 51 waiting. Throws
// std::logic_error when two modules declare the same name.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::commands {

[[nodiscard]] std::vector<framework::Command> table();

}
