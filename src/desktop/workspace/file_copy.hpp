#pragma once
// Small file helpers shared by the copies into a workspace (import, attachments, note media,
// saved pages): final names, exclusive creation under a free name
// and chunked copying. Any thread; no state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_fd.hpp"
#include "desktop/os/process.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

inline constexpr std::size_t kCopyChunk = 1'048'576;
inline constexpr int kCreateAttempts = 100;

// The last component of a "/"-separated path (trailing "/" ignored); none for "", "/", "." and "..".
[[nodiscard]] std::optional<std::string> final_name(std::string_view path);

enum class ReadFail { NotFound, TooLarge };
// The whole file, refusing more than `limit` bytes.
[[nodiscard]] auto read_whole(const std::filesystem::path& path, std::uint64_t limit)
    -> std::expected<framework::Bytes, ReadFail>;

// Creates a file exclusively under the free name of `name` in `folder`, trying the next free
// name while the chosen one turns out taken (at most 100 times). The errno of the last failure
// (EEXIST after 100 taken names).
struct Created {
    base::UniqueFd fd;
    std::string name;
};
[[nodiscard]] auto create_free(const std::filesystem::path& folder, std::string_view name, mode_t mode)
    -> std::expected<Created, int>;

// mkdir under the free name of `name`, moving on while the name is taken: (name, path).
[[nodiscard]] auto make_folder_free(const std::filesystem::path& folder, std::string_view name)
    -> std::optional<std::pair<std::string, std::filesystem::path>>;

// Copies a regular file (contents and permission bits) into `folder` under a free name,
// created exclusively; whatever this call created is removed when it fails. The name it got.
[[nodiscard]] std::optional<std::string> copy_file_free(
    const std::filesystem::path& source, const std::filesystem::path& folder, std::string_view name);

enum class CopyFail { Read, Write, TooLarge };
// Streams `in` to `out` through one 1 MiB buffer. With `limit`, reading more than `limit`
// bytes fails TooLarge. `progress` gets the bytes copied so far after each chunk.
[[nodiscard]] auto copy_stream(int in, int out, std::optional<std::uint64_t> limit,
    const std::function<void(std::uint64_t)>& progress = {}) -> std::expected<std::uint64_t, CopyFail>;

}
