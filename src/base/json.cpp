#include "base/json.hpp"

#include <fmt/format.h>

namespace app_lib::base {

std::string too_deep_message(std::size_t limit)
{
    return fmt::format("recursion limit exceeded: more than {} nested arrays and objects", limit);
}

}
