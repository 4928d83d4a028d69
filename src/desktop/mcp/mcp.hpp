#pragma once
// The MCP relay as the start-up sees it: the endpoint and request gate (`Relay`, init, the
// page-load hook; endpoint.hpp) and the bridge process mode (bridge.hpp).

#include "desktop/mcp/bridge.hpp"
#include "desktop/mcp/endpoint.hpp"
