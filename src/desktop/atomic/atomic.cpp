#include "desktop/atomic/atomic.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unique_fd.hpp"

namespace app_lib::desktop::atomic {
namespace fs = std::filesystem;
using base::IoError;
using base::IoKind;

namespace {

std::atomic<std::uint64_t> NEXT_TEMP {0};

// The real target, so that a symbolic link is written through and stays a link.
fs::path real_target(const fs::path& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    if (!ec) {
        return canonical;
    }
    auto content = fs::read_symlink(path, ec);
    if (ec) {
        return path;
    }
    if (content.is_absolute()) {
        return content;
    }
    return path.parent_path() / content;
}

// The final name: trailing "/" and "."
// components are ignored; a path ending in ".." or naming a root has none.
std::string final_name(const std::string& text, std::string& folder)
{
    std::string s = text;
    for (;;) {
        while (s.size() > 1 && s.back() == '/') {
            s.pop_back();
        }
        if (s.size() >= 2 && s.ends_with("/.")) {
            s.resize(s.size() - 2);
            continue;
        }
        break;
    }
    const auto slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    folder = slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    return name;
}

}

auto write_with(const fs::path& path, std::string_view bytes, WriteMode mode) -> std::expected<void, IoError>
{
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected(IoError::simple(IoKind::InvalidInput));
    }
    const fs::path target = real_target(path);
    std::string folder;
    const std::string name = final_name(target.native(), folder);
    if (name.empty() || !base::is_utf8(name)) {
        return std::unexpected(IoError::simple(IoKind::InvalidInput));
    }

    const std::uint64_t counter = NEXT_TEMP.fetch_add(1);
    const std::string temp = fmt::format("{}.{}.{}-{}.varzo-tmp", folder, name, ::getpid(), counter);

    struct stat st { };
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && mode == WriteMode::Normal && (st.st_mode & 0222) == 0) {
        return std::unexpected(IoError::simple(IoKind::PermissionDenied));
    }

    auto fail = [&](int err) -> std::expected<void, IoError> {
        ::unlink(temp.c_str());
        return std::unexpected(IoError::os(err));
    };

    base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return fail(errno);
    }
    if (mode == WriteMode::Private) {
        if (::fchmod(fd.get(), 0600) != 0) {
            return fail(errno);
        }
    } else if (exists) {
        if (::fchmod(fd.get(), st.st_mode & 07777) != 0) {
            return fail(errno);
        }
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Linux has no F_FULLFSYNC: fsync is the nearest equivalent.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) {
            return fail(errno);
        }
    }
    if (const int err = fd.close(); err != 0) {
        return fail(err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    return {};
}

}
