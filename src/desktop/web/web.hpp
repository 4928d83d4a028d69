#pragma once
// Web tabs as the start-up sees them: the page-load hook closes a window's tabs when its own
// page starts loading. The commands are in commands.hpp.

#include "framework/app.hpp"

namespace app_lib::desktop::web {

// Closes every tab of the window. UI thread.
void close_pages_of(framework::Window& window);

}
