#pragma once
// The rows of the version part store commands; the parts live in the application data folder.

#include <vector>

#include "framework/command.hpp"

namespace app_lib::desktop::file_versions {

[[nodiscard]] std::vector<framework::Command> commands();

}
