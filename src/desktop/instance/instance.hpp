#pragma once
// The instance identity: "i" + the process id in lower-case hexadecimal + "-" +
// the wall-clock time of the first request in nanoseconds since the Unix epoch, lower-case
// hexadecimal; no padding, no prefix. A clock before the epoch counts as 0.
//
// Threads: app_instance_id() is safe from any thread; the first caller computes the text and
// concurrent callers wait for it (the once-cell INSTANCE).

#include <chrono>
#include <cstdint>
#include <string>

namespace app_lib::desktop::instance {

[[nodiscard]] std::string format_instance_id(std::uint64_t pid, std::int64_t nanos_since_epoch);
// The text of this process, computed on the first call and kept until exit.
[[nodiscard]] std::string app_instance_id();

}
