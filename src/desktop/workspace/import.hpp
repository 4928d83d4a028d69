#pragma once
// Dropped files: the record of the latest native drop (`Drops`), matching a command's paths
// against it, the import copy shared with pasting and opened files, and reading a dropped
// image. Any thread unless said; `Drops` is safe from any thread.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

// The latest native drop: absolute paths in the order the system delivered them.
class Drops {
public:
    // The window wiring's drop handler (UI thread): the whole list becomes `paths`.
    void replace(std::vector<std::string> paths);
    // Takes the whole list out, leaving it empty.
    [[nodiscard]] std::vector<std::string> take();
    // A copy; the list stays.
    [[nodiscard]] std::vector<std::string> copy() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

// The paths of `args` that equal one of `dropped` by components, in argument order.
[[nodiscard]] std::vector<std::filesystem::path> select_dropped(
    const std::vector<std::string>& dropped, const std::vector<std::string>& args);

// `copied`, then `skipped`.
struct ImportReport {
    std::vector<std::string> copied;
    std::vector<std::string> skipped;
};
[[nodiscard]] framework::Json to_json(const ImportReport& report);

// One of the 62 importable extensions or a source-language extension.
[[nodiscard]] bool importable(std::string_view name);
// png, jpg, jpeg, gif, webp, bmp, svg (ASCII case-insensitive).
[[nodiscard]] bool is_image_path(std::string_view name);

inline constexpr std::uint64_t kDroppedImageLimit = 10'485'760;
// The bytes of a regular file of at most 10 MiB; "notFound" or "tooLarge".
[[nodiscard]] auto read_image_file(const std::filesystem::path& path) -> std::expected<framework::Bytes, std::string>;

// Copies one source (recursively) into `destination` under a free name. Files and folders
// are created exclusively (a name taken meanwhile moves on to the next free one) and a
// failed file copy removes what it created. Links, pipes, sockets and devices are skipped.
void copy_in(
    const std::filesystem::path& source, const std::filesystem::path& destination, bool any_file, ImportReport& report);
// `copy_in` for each source, skipping a source that is the destination or one of its parents.
[[nodiscard]] ImportReport copy_all(
    const std::filesystem::path& destination, const std::vector<std::filesystem::path>& sources, bool any_file);

// Imports importable files into the workspace folder `dir`: "conversations", the resolution
// codes, "notFound" when `dir` is no folder.
[[nodiscard]] auto import_paths(const std::filesystem::path& root, std::string_view dir,
    const std::vector<std::filesystem::path>& sources) -> std::expected<ImportReport, std::string>;

// The first dropped path equal to `path`: its image bytes, "notImage", or "nothingDropped".
// Leaves the record as it is.
[[nodiscard]] auto read_dropped_image(const Drops& drops, std::string_view path)
    -> std::expected<framework::Bytes, std::string>;

}
