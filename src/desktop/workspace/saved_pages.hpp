#pragma once
// Saved web pages: a page's HTML or PDF bytes written into the workspace's "Websites"
// folder under a name made from its title, never replacing a file. Any thread (the caller's
// runtime task).

#include <expected>
#include <string>
#include <string_view>

#include "desktop/vault/vault.hpp"

namespace app_lib::desktop::workspace {

// The file name for a title and an extension ("html" or "pdf"), before the free-name step.
[[nodiscard]] std::string page_file_name(std::string_view title, std::string_view extension);

// Websites/<free name>, created exclusively: "noWorkspace", "notFound", "exists" or a
// resolution code.
[[nodiscard]] auto save_web_page(vault::VaultState& vault, std::string_view title, std::string_view extension,
    std::string_view bytes) -> std::expected<std::string, std::string>;

}
