#pragma once
// The updater: asks the update feed for a newer release, downloads its archive, verifies the
// signature and installs it over the install folder. libcurl over HTTPS, with TLS verified
// against the system's trust store (or the roots a test passes in).
// Any thread but the UI thread: every call blocks for the network.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::desktop::update {

inline constexpr std::string_view kTarget = "linux-x86_64";

struct UpdaterConfig {
    std::string endpoint; // the feed's https address
    std::string pubkey; // Base64 of the public-key file
    bool require_signed_version {true}; // the signature must name the release's version
    std::string current_version; // the running version
    std::chrono::seconds timeout {600};
    std::filesystem::path install; // the install folder
    std::string executable; // the executable's name inside it
    // Trusted roots instead of the system store: set only by tests, never from the outside.
    std::optional<std::filesystem::path> ca_file;
};

struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// Semantic-version precedence of two "MAJOR.MINOR.PATCH[-pre][+build]" texts; none when either
// is malformed. A leading "v" is accepted.
[[nodiscard]] std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

// The release the feed document offers `target`, when it is newer than `current`; none when it
// is not newer. An error for an unreadable document or one without an entry for `target`.
[[nodiscard]] std::expected<std::optional<Release>, std::string> read_release(
    std::string_view document, std::string_view target, std::string_view current);

class Updater {
public:
    virtual ~Updater() = default;
    // A newer release, none, or the error text.
    [[nodiscard]] virtual std::expected<std::optional<Release>, std::string> check() = 0;
    // Downloads, verifies (before anything is written) and installs the release.
    [[nodiscard]] virtual std::expected<void, std::string> download_and_install(const Release& release) = 0;
};

[[nodiscard]] std::unique_ptr<Updater> make_updater(UpdaterConfig config);

}
