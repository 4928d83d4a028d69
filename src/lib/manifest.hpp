#pragma once
// The application manifest: every value the program needs before its first window, fixed at
// build time. Built once at start-up on a thread of its own; read-only afterwards.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/assets.hpp"
#include "framework/window.hpp"

namespace app_lib {

struct SemVer {
    std::uint64_t major {0}, minor {0}, patch {0};
    std::string pre; // pre-release text without the "-"
    friend bool operator==(const SemVer&, const SemVer&) = default;
};
// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; throws std::invalid_argument on malformed text.
[[nodiscard]] SemVer parse_semver(const std::string& text);

struct DevServerUrl {
    std::string scheme, host;
    int port {0};
};
// Parses "scheme://host:port[/]"; throws std::invalid_argument on malformed text.
[[nodiscard]] DevServerUrl parse_dev_url(const std::string& text);

struct ProductData {
    std::string product_name;
    std::string version;
    std::string identifier;
};

struct BuildSettings {
    DevServerUrl dev_url;
    std::string frontend_dist;
};

struct PackagingSettings {
    std::vector<std::string> icons;
    std::string rpm_release;
    std::string minimum_macos;
    std::string minimum_ios;
};

struct SecuritySettings {
    // No content security policy: HTML is served unchanged and the script hashes stay unused.
    bool csp {false};
    bool dev_csp {false};
};

struct PackageInfo {
    std::string name;
    std::string version;
    SemVer semver;
    std::string authors;
    std::string description;
    std::string crate_name;
};

inline constexpr std::size_t kIconSide = 32;
using WindowIcon = std::array<std::uint8_t, kIconSide * kIconSide * 4>; // RGBA

struct AppManifest {
    ProductData product;
    BuildSettings build;
    PackagingSettings packaging;
    std::vector<framework::WindowDefinition> windows;
    SecuritySettings security;
    nlohmann::ordered_json plugins; // plug-in name → settings object
    PackageInfo package;
    WindowIcon default_icon {};
    framework::AssetTable assets;

    // Settings of one plug-in, or null.
    [[nodiscard]] const nlohmann::ordered_json& plugin_settings(const std::string& name) const;
};

// Deployment settings of this build (from the build configuration).
struct UpdaterDeployment {
    std::string endpoint; // https URL of the feed, path "/updates/linux/latest.json"
    std::string pubkey; // Base64 of the two-line public-key file
};
[[nodiscard]] UpdaterDeployment updater_deployment();

// Pure function of constants and the asset table it takes over.
[[nodiscard]] AppManifest build_manifest(framework::AssetTable assets);

// The asset table embedded in this executable.
[[nodiscard]] framework::AssetTable embedded_assets();

}
