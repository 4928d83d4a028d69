/*
 * Keeps version parts as files named by 64 lowercase hex digits in one folder under the data
 * directory. A caller can ask which parts are missing, put them, and read parts back by name;
 * pruning deletes old files outside the caller's keep list. Asking about a stored part also renews
 * its modification time, which is what pruning measures, so the two depend on each other. New
 * parts are written under a temporary name and renamed once complete.
 */
#include "desktop/file_versions/file_versions.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/os/process.hpp"
#include "desktop/workspace/workspace.hpp"

namespace app_lib::desktop::file_versions {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_tmp_counter {0};

bool regular(const fs::path& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> length_of(std::string_view text)
{
    // One plus sign is accepted, so "+12" is 12; a plus alone leaves no digits and gives none.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

bool store_one(const fs::path& store, const std::string& name, std::string_view bytes)
{
    const auto target = store / name;
    const auto tmp = store / fmt::format("{}.{}.{}.tmp", name, ::getpid(), g_tmp_counter.fetch_add(1));
    base::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    // The chain stops at the first failure, so the rename happens only after the bytes are flushed
    // and closed. release hands the descriptor to close, which keeps fd from closing it again.
    const bool ok = fd && os::write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0 &&
        ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
    }
    return ok;
}

}

bool is_part_name(std::string_view name)
{
    // No slash or dot can pass, so a checked name joined to the store path stays directly inside
    // the store.
    return name.size() == 64 &&
        std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

auto store_folder(const fs::path& data_dir) -> std::expected<fs::path, std::string>
{
    // An empty folder would make the store path relative to the current directory.
    if (data_dir.empty()) {
        return std::unexpected(base::IoError::simple(base::IoKind::NotFound).display());
    }
    auto store = data_dir / "file-versions" / "parts";
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) {
        return std::unexpected(base::IoError::from(ec).display());
    }
    return store;
}

// The body is a four-byte big-endian header length, a header of "name:length" items split by
// commas, then the parts' bytes end to end. Lengths 3 and 2 need a payload of exactly 5 bytes,
// with parts starting at 0 and 3.
auto put_version_parts(const fs::path& data_dir, const framework::IpcRequest& request)
    -> std::expected<void, std::string>
{
    if (!request.is_raw()) {
        return std::unexpected("invalid");
    }
    const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    if (body.size() < 4) {
        return std::unexpected("invalid");
    }
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    // Bytes 0, 0, 1, 2 give 258. In 64 bits the sum 4 + n below cannot wrap.
    const std::uint64_t n =
        (std::uint64_t(b[0]) << 24) | (std::uint64_t(b[1]) << 16) | (std::uint64_t(b[2]) << 8) | b[3];
    if (4 + n > body.size()) {
        return std::unexpected("invalid");
    }
    const auto header = body.substr(4, n);
    const auto payload = body.substr(4 + n);
    if (!base::is_utf8(header)) {
        return std::unexpected("invalid");
    }
    std::vector<std::pair<std::string, std::uint64_t>> items;
    // The last item ends at header.size(), which puts i one past it and ends the loop. Empty items
    // are skipped, so a trailing comma is allowed.
    for (std::size_t i = 0; i <= header.size();) {
        auto j = header.find(',', i);
        if (j == std::string_view::npos) {
            j = header.size();
        }
        const auto item = header.substr(i, j - i);
        i = j + 1;
        if (item.empty()) {
            continue;
        }
        const auto colon = item.find(':');
        const auto length = colon == std::string_view::npos ? std::nullopt : length_of(item.substr(colon + 1));
        if (!length) {
            return std::unexpected("invalid");
        }
        items.emplace_back(std::string(item.substr(0, colon)), *length);
    }
    auto store = store_folder(data_dir);
    if (!store) {
        return std::unexpected(store.error());
    }
    std::uint64_t sum = 0;
    for (const auto& [name, length] : items) {
        // Without this check lengths could wrap around to a sum that equals the payload size, and
        // the slices below would be wrong.
        if (length > UINT64_MAX - sum) {
            return std::unexpected("invalid");
        }
        sum += length;
    }
    if (sum != payload.size()) {
        return std::unexpected("invalid");
    }
    std::size_t offset = 0;
    for (const auto& [name, length] : items) {
        if (!is_part_name(name)) {
            return std::unexpected("invalid");
        }
        const auto bytes = payload.substr(offset, static_cast<std::size_t>(length));
        // Moved before the skip below, so that a part already stored still uses up its bytes.
        offset += static_cast<std::size_t>(length);
        if (regular(*store / name)) {
            continue;
        }
        // A failed write is forgiven when the part is there anyway, for example stored by another
        // call meanwhile.
        if (!store_one(*store, name, bytes) && !regular(*store / name)) {
            return std::unexpected("writeFailed");
        }
    }
    return {};
}

// Joins the parts in the order asked, repeating duplicates, with no lengths between them. One
// unreadable part fails the whole call.
auto read_version_parts(const fs::path& data_dir, const std::vector<std::string>& hashes)
    -> std::expected<framework::Bytes, std::string>
{
    auto store = store_folder(data_dir);
    if (!store) {
        return std::unexpected(store.error());
    }
    framework::Bytes out;
    for (const auto& name : hashes) {
        if (!is_part_name(name)) {
            return std::unexpected("invalid");
        }
        auto bytes = workspace::read_whole(*store / name, UINT64_MAX);
        if (!bytes) {
            return std::unexpected("missingPart");
        }
        out.insert(out.end(), bytes->begin(), bytes->end());
    }
    return out;
}

auto version_parts_missing(const fs::path& data_dir, const std::vector<std::string>& hashes)
    -> std::expected<std::vector<std::string>, std::string>
{
    auto store = store_folder(data_dir);
    if (!store) {
        return std::unexpected(store.error());
    }
    // All names are checked first, so an invalid one leaves every file's age unchanged.
    for (const auto& name : hashes) {
        if (!is_part_name(name)) {
            return std::unexpected("invalid");
        }
    }
    std::vector<std::string> missing;
    for (const auto& name : hashes) {
        const auto path = *store / name;
        if (regular(path)) {
            // A fresh age, so that a prune running meanwhile keeps it.
            base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
            if (fd) {
                // Index 0 is the access time, left alone; index 1 is the modification time.
                const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
                ::futimens(fd.get(), times);
            }
        } else if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
            missing.push_back(name);
        }
    }
    return missing;
}

auto prune_version_parts(const fs::path& data_dir, const std::vector<std::string>& keep,
    std::chrono::system_clock::time_point now) -> std::expected<std::uint64_t, std::string>
{
    auto store = store_folder(data_dir);
    if (!store) {
        return std::unexpected(store.error());
    }
    const std::unordered_set<std::string> kept(keep.begin(), keep.end());
    DIR* dir = ::opendir(store->c_str());
    if (dir == nullptr) {
        return std::unexpected("readFailed");
    }
    // Names are collected first so that no file is deleted while the folder is being read.
    std::vector<std::string> names;
    while (auto* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") {
            names.emplace_back(n);
        }
    }
    ::closedir(dir);
    const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    std::uint64_t removed = 0;
    for (const auto& name : names) {
        if (!base::is_utf8(name) || kept.contains(name)) {
            continue;
        }
        const auto path = *store / name;
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        const auto mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
        // A file dated in the future is kept, as is one younger than kPruneAge; one exactly that
        // old may go.
        if (mtime_ns > now_ns || now_ns - mtime_ns < std::chrono::nanoseconds(kPruneAge).count()) {
            continue;
        }
        // Temporaries that store_one left behind end in ".tmp" and go too; files with other names
        // stay.
        if ((is_part_name(name) || name.ends_with(".tmp")) && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

}
