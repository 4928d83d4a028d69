/*
 * Presents the bytes between two external symbols as a span; equal addresses give an empty one.
 */
#include "desktop/mcp/port_library.hpp"

extern "C" {
extern const std::uint8_t varzo_webext_blob[];
extern const std::uint8_t varzo_webext_blob_end[];
}

namespace app_lib::desktop::mcp {

std::span<const std::uint8_t> embedded_port_library()
{
    return {varzo_webext_blob, static_cast<std::size_t>(varzo_webext_blob_end - varzo_webext_blob)};
}

}
