#pragma once
// The rows of the web-tab commands; the web tabs are not built yet, so they answer
// "notImplemented" once their states and arguments are taken.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::web {

[[nodiscard]] std::vector<framework::Command> commands();

}
