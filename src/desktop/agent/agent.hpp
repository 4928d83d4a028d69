#pragma once
// The agent component as other modules and the start-up see it: the run registry `Agents`
// (runs.hpp), the events it sends (event_sink.hpp) and the agent search path, searched once
// per process from the start.

#include <chrono>

#include "desktop/agent/event_sink.hpp"
#include "desktop/agent/runs.hpp"

namespace app_lib::desktop::agent {

// Starts the search for the agent search path (the login shell's PATH) on its own thread;
// later calls do nothing. Any thread.
void start_path_search();
// The instant the search started, taken as the program's start (starting it when needed).
[[nodiscard]] std::chrono::steady_clock::time_point path_search_started();

}
