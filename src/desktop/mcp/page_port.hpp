#pragma once
// The main window's page as the reader of its MCP connections: the socket of a checked
// connection goes to the page's web process in a WebKit user message, where the program's web
// process extension reads and answers it on the page's main thread.

#include "desktop/mcp/endpoint.hpp"

#include <functional>
#include <memory>

namespace app_lib::desktop::mcp {

// `main_view` (UI thread) finds the main window's web view (a WebKitWebView), or null.
[[nodiscard]] std::shared_ptr<PagePort> web_page_port(std::function<void*()> main_view);

}
