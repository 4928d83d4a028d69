#pragma once
// Saving a web tab's page into the workspace's "Websites" folder as one file: a PDF that the
// tab shows as the document itself, any other page as one self-contained HTML file (styles,
// images and fonts inlined, no scripts).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/vault/vault.hpp"
#include "framework/app.hpp"

namespace app_lib::desktop::web {

inline constexpr std::uint64_t kPdfLimit = 200ull * 1024 * 1024;

// The answer of `web_save`.
struct Saved {
    std::string path; // "Websites/<name>"
    std::uint64_t bytes;
};
[[nodiscard]] framework::Json to_json(const Saved& saved);

// Whether a workspace file can show in a web tab: "unsupported" (MHTML), "notPage" (anything
// but HTML), by its name in any letter case.
[[nodiscard]] auto saved_page_kind(std::string_view name) -> std::expected<void, std::string>;
// Standard Base64 without line breaks; trailing "=" ignored, left-over bits dropped.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// The command (runtime thread).
[[nodiscard]] auto web_save(vault::VaultState& vault, framework::App& app, const std::string& id,
    const std::string& title) -> std::expected<Saved, std::string>;

}
