#pragma once
// Start-up of the program: the bridge mode or the desktop application.

namespace app_lib {

// Main thread. Returns the process exit status.
[[nodiscard]] int run(int argc, char** argv);

}
