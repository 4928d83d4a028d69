/*
 * Answers each fact by asking the os, instance or agent code and handing the result on, as JSON
 * where there is one; it holds no state.
 */
#include "desktop/facts/facts.hpp"

#include <cstdint>

#include "desktop/agent/agent.hpp"
#include "desktop/instance/instance.hpp"
#include "desktop/os/facts.hpp"

namespace app_lib::desktop::facts {

framework::Json desktop_capabilities()
{
    return os::to_json(os::capabilities());
}
framework::Json desktop_os()
{
    return std::string(os::os_name());
}
framework::Json app_instance_id()
{
    return instance::app_instance_id();
}
framework::Json boot_elapsed()
{
    double ms = os::boot_elapsed_ms();
    // A whole number of milliseconds is sent as an integer: 12.0 becomes 12, while 12.5 stays a
    // double.
    if (ms == static_cast<double>(static_cast<std::int64_t>(ms)))
        return static_cast<std::int64_t>(ms); // the number 0, not 0.0
    return ms;
}
void boot_shown()
{
    os::boot_shown(agent::path_search_started());
}

}
