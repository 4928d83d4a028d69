/*
 * Reads files whole within a limit and copies them into folders under names not yet taken.
 * `free_name` only proposes a name; the exclusive `open` or `mkdir` decides, and a lost race leads
 * to another proposal. `copy_file_free` joins the parts: it checks the source, gets a descriptor
 * from `create_free`, fills it with `copy_stream` and removes the target on failure.
 */
#include "desktop/workspace/file_copy.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"
#include "desktop/workspace/paths.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

std::optional<std::string> final_name(std::string_view path)
{
    // Stops at one character so that "/" survives, gives an empty name below and ends as none.
    // "a/b//" becomes "a/b" and answers "b".
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return std::string(name);
}

auto read_whole(const fs::path& path, std::uint64_t limit) -> std::expected<framework::Bytes, ReadFail>
{
    // Without `O_NONBLOCK`, opening a FIFO that has no writer would hang here, before the
    // regular-file check could refuse it.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected(ReadFail::NotFound);
    }
    framework::Bytes out;
    // The size is only a hint, since the file may change while it is read. Capping it by `limit`
    // keeps a huge file from reserving memory it will be refused anyway.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit)));
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const auto n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(ReadFail::NotFound);
        }
        if (n == 0) {
            return out;
        }
        // Tested before appending, so `out` never exceeds `limit`, while a file of exactly `limit`
        // bytes passes. With 100000, reads of 65536 and 34464 fit; one more byte fails.
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            return std::unexpected(ReadFail::TooLarge);
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
}

auto create_free(const fs::path& folder, std::string_view name, mode_t mode) -> std::expected<Created, int>
{
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        auto free = free_name(folder, name);
        const auto path = folder / free;
        // `O_EXCL` makes the test and the creation one step, so a file that appeared after
        // `free_name` looked is never opened or overwritten.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            return Created {base::UniqueFd(fd), std::move(free)};
        }
        // Another name would not cure errors such as a missing folder or denied access, so only a
        // taken name is retried.
        if (errno != EEXIST) {
            return std::unexpected(errno);
        }
    }
    return std::unexpected(EEXIST);
}

auto make_folder_free(const fs::path& folder, std::string_view name) -> std::optional<std::pair<std::string, fs::path>>
{
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        auto free = free_name(folder, name);
        auto path = folder / free;
        // `mkdir` fails on an existing name by itself, giving the same guarantee as `O_EXCL`. The
        // umask narrows the mode.
        if (::mkdir(path.c_str(), 0777) == 0) {
            return std::pair {std::move(free), std::move(path)};
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> copy_file_free(const fs::path& source, const fs::path& folder, std::string_view name)
{
    // A symbolic link as the last component is refused here, whereas `read_whole` follows it.
    base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st { };
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // Owner-only while the contents are incomplete; the source's permission bits are set after the
    // copy.
    auto created = create_free(folder, name, 0600);
    if (!created) {
        return std::nullopt;
    }
    const auto target = folder / created->name;
    // The order matters: copy, then permissions, then close. The mask drops the file type, so
    // 0100644 becomes 0644. `close` is checked because some file systems report a failed write
    // only there, and `release` keeps the destructor from closing the descriptor again.
    const bool ok = copy_stream(in.get(), created->fd.get(), std::nullopt).has_value() &&
        ::fchmod(created->fd.get(), st.st_mode & 07777) == 0 && ::close(created->fd.release()) == 0;
    if (!ok) {
        ::unlink(target.c_str());
        return std::nullopt;
    }
    return created->name;
}

auto copy_stream(int in, int out, std::optional<std::uint64_t> limit,
    const std::function<void(std::uint64_t)>& progress) -> std::expected<std::uint64_t, CopyFail>
{
    std::vector<char> buffer(kCopyChunk);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t filled = 0;
        // One `read` may return less than asked, so the buffer is filled until it is full or the
        // input ends. This makes a partly filled buffer a sure sign of the end.
        while (filled < buffer.size()) {
            const auto n = ::read(in, buffer.data() + filled, buffer.size() - filled);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return std::unexpected(CopyFail::Read);
            }
            if (n == 0) {
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        if (filled == 0) {
            return total;
        }
        total += filled;
        // Checked before the write, so the chunk that crosses the limit is not written, but
        // earlier ones stay in `out`. With a limit of 1500000, the first 1048576 bytes are already
        // there on failure, and the caller has to discard them.
        if (limit && total > *limit) {
            return std::unexpected(CopyFail::TooLarge);
        }
        if (!os::write_all(out, std::string_view(buffer.data(), filled))) {
            return std::unexpected(CopyFail::Write);
        }
        if (progress) {
            progress(total);
        }
        // The end was already seen, which saves another read. An input that is an exact multiple
        // of the chunk size ends through the `filled == 0` test instead.
        if (filled < buffer.size()) {
            return total;
        }
    }
}

}
