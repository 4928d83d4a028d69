#pragma once
// "desktop.json" and its records: `VaultRoots`, `VaultConfig`, reading the file
// in its accepted forms and writing it in its exact written form. Pure functions plus the two
// file functions; safe from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sys_error.hpp"

namespace app_lib::desktop::vault {

// A path from the file system as stored text: bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string as_text(const std::filesystem::path& path);

struct VaultRoots {
    std::string wiki_root; // "wikiRoot"
    std::string sources_root; // "sourcesRoot"

    friend bool operator==(const VaultRoots&, const VaultRoots&) = default;
};

// The debug form used in log texts: VaultRoots { wiki_root: "...", sources_root: "..." }.
[[nodiscard]] std::string debug_form(const VaultRoots& roots);

struct VaultConfig {
    std::string wiki_root;
    std::string sources_root;
    std::optional<std::string> workspace;
    std::vector<std::string> recent; // newest first
    std::optional<VaultRoots> pending_move_from;

    // A stored workspace text as an absolute path: absolute as it is, else joined to the sources root.
    [[nodiscard]] std::string resolve(std::string_view stored) const;
    [[nodiscard]] VaultRoots roots() const { return {wiki_root, sources_root}; }

    friend bool operator==(const VaultConfig&, const VaultConfig&) = default;
};

// Parses the file's bytes (UTF-8 with or without BOM, or UTF-16LE after 0xFF 0xFE); none
// when they are not a configuration by these rules.
[[nodiscard]] std::optional<VaultConfig> parse_config(std::string_view bytes);

// The written form: pretty JSON with an indent of two blanks, no final newline.
[[nodiscard]] std::string config_text(const VaultConfig& config);

// Reads and parses the file; none when it is missing or unreadable.
[[nodiscard]] std::optional<VaultConfig> read_config(const std::filesystem::path& path);

// Where the default vault goes.
struct DefaultPlaces {
    std::optional<std::filesystem::path> documents; // the platform's documents folder
    std::optional<std::filesystem::path> home; // the user's home folder
    std::filesystem::path data; // the application data folder
};
[[nodiscard]] VaultConfig default_config(const DefaultPlaces& places);

// Creates the parent folder (then mode 0700) when missing and writes the file through the
// atomic writer (an in-place rewrite could tear the file).
[[nodiscard]] auto write_config(const std::filesystem::path& path, const VaultConfig& config)
    -> std::expected<void, base::IoError>;

}
