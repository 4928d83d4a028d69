#pragma once
// The desktop facts: what this system offers the interface, the instance id and the boot
// timings. The commands all run on the UI thread, take no arguments and never fail.

#include "framework/ipc.hpp"

namespace app_lib::desktop::facts {

[[nodiscard]] framework::Json desktop_capabilities(); // the Capabilities record
[[nodiscard]] framework::Json desktop_os(); // "linux"
[[nodiscard]] framework::Json app_instance_id(); // "i<pid hex>-<ns hex>"
[[nodiscard]] framework::Json boot_elapsed(); // 0 on Linux
void boot_shown(); // null; runs the boot-shown gate

}
