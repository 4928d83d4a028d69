#pragma once
// The rows of the spelling commands; the system spell checker behind them is not built yet, so
// they answer "notImplemented" once their arguments decode.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::spell {

[[nodiscard]] std::vector<framework::Command> commands();

}
