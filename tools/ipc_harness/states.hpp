#pragma once
// The shared states the headless harness registers: those that can exist without windows.
// A module whose state can be built headless adds its line in states.cpp.

#include "framework/state.hpp"

namespace app_lib::ipc_harness {

void register_headless_states(framework::StateRegistry& states);

}
