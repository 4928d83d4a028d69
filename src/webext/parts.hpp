#pragma once
// The parts of the web process extension, each set up once when WebKit loads it with the app's
// origin ("varzo://localhost").

#include <string>

#include <webkit2/webkit-web-extension.h>

namespace app_lib::webext {

// The main window's page reads its MCP connections (mcp_port.cpp).
void init_mcp_port(WebKitWebExtension* extension, const std::string& origin);
// Long answers of app pages arrive in sealed memory files (answers.cpp).
void init_answers(WebKitWebExtension* extension, const std::string& origin);

// Whether a frame shows a document at `origin`.
[[nodiscard]] bool frame_at_origin(WebKitFrame* frame, const std::string& origin);

}
