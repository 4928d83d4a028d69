#pragma once
// The Live Text guard. WebKitGTK lays no image-analysis overlay over element full screen, so
// there is nothing to hide on Linux: the guard keeps only its once-per-process start.

namespace app_lib::desktop::os::live_text {

// Any thread. Starts the guard the first time; later calls do nothing.
void guard();
// Whether guard() has run in this process.
[[nodiscard]] bool started();

}
