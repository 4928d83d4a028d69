/*
 * Builds the identity text from process id and clock once, then returns a copy of it on each later
 * call.
 */
#include "desktop/instance/instance.hpp"

#include <mutex>

#include <fmt/format.h>
#include <unistd.h>

namespace app_lib::desktop::instance {

std::string format_instance_id(std::uint64_t pid, std::int64_t nanos_since_epoch)
{
    // Clamped before the cast, which would turn -1 into a huge number. For example, pid 255 and
    // 4096 nanoseconds give "iff-1000".
    auto nanos = nanos_since_epoch < 0 ? 0 : static_cast<std::uint64_t>(nanos_since_epoch);
    return fmt::format("i{:x}-{:x}", pid, nanos);
}

std::string app_instance_id()
{
    static std::once_flag once;
    static std::string INSTANCE;
    std::call_once(once, [] {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        INSTANCE = format_instance_id(
            static_cast<std::uint64_t>(::getpid()), std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    });
    return INSTANCE;
}

}
