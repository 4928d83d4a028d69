#pragma once
// The MCP relay as the start-up sees it: the endpoint and request gate (`Relay`, init, the
// page-load hook; endpoint.hpp), the bridge process mode (bridge.hpp), the main window's web
// process reading the connections itself (page_port.hpp) and its extension (port_library.hpp).

#include "desktop/mcp/bridge.hpp"
#include "desktop/mcp/endpoint.hpp"
#include "desktop/mcp/page_port.hpp"
#include "desktop/mcp/port_library.hpp"
