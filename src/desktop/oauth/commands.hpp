#pragma once
// The rows of the browser sign-in commands; the sign-in flows are not built yet, so they answer
// "notImplemented" once their states and arguments are taken.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::oauth {

[[nodiscard]] std::vector<framework::Command> commands();

}
