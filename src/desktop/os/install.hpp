#pragma once
// Installing a downloaded release over the install folder, and whether this copy can be
// replaced where it lies. Any thread; none of these touch the UI.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app_lib::desktop::os {

// Whether a file can be made in `folder`: creates a probe ".varzo-update-<pid>" exclusively
// (never through a link, never over an existing file) and removes only the file it made.
[[nodiscard]] bool can_write(const std::filesystem::path& folder);

// The file that marks a folder as holding this program alone (release archives carry it). A
// folder without it (a build tree, ~/.local/bin) is never swapped: other files live there.
inline constexpr const char* kInstallMarker = ".varzo-install";
[[nodiscard]] bool is_install_folder(const std::filesystem::path& folder);

// The install folder of the running program: the folder of its executable, or none.
[[nodiscard]] std::optional<std::filesystem::path> install_folder();
// Whether the install folder can be swapped for a new one: it carries the marker and its
// parent folder is writable.
[[nodiscard]] bool update_replaceable();

// Unpacks a gzip tar into a fresh folder beside `install` and swaps it in by rename; the old
// folder is removed afterwards. Entries must stay inside the folder (no absolute paths, no
// "..", no links pointing out, only files, folders and links); `executable` (a name inside the
// folder) must arrive as an executable file. `install` must carry the marker; the new folder
// gets one when the archive has none. On any error the install folder is left as it was and
// the error text is answered.
[[nodiscard]] std::expected<void, std::string> install_archive(
    std::span<const std::uint8_t> tar_gz, const std::filesystem::path& install, const std::string& executable);

// For tests and for install_archive: unpacks a (decompressed) tar into `root`, which must exist
// and be empty.
[[nodiscard]] std::expected<void, std::string> extract_tar(
    std::span<const std::uint8_t> tar, const std::filesystem::path& root);
// Decompresses a gzip stream.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> gunzip(std::span<const std::uint8_t> data);

}
