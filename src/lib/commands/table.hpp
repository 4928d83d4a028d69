#pragma once
// The command table: 116 commands, 65 on the UI thread and 51 waiting.

#include <vector>

#include "lib/command.hpp"

namespace app_lib::commands {

[[nodiscard]] std::vector<Command> table();

}
