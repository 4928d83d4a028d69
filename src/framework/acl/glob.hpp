#pragma once
// Glob patterns of the grants: "*" matches any run of characters; nothing else is special.

#include <string_view>

namespace app_lib::framework::acl {

// Labels and URLs: "*" may match any run, "/" included. "win-*" matches "win-42", not "main".
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

// One path component: "*" matches any run that holds no "/".
[[nodiscard]] inline bool component_match(std::string_view pattern, std::string_view component)
{
    return component.find('/') == std::string_view::npos && glob_match(pattern, component);
}

}
