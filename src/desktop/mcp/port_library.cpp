/*
 * Installs the extension library as a file in a private folder named after its hash and answers
 * that folder. install_port_library first settles the owner and mode of both folders, then clears
 * the inner one of other entries, and only then reuses or replaces the library. The order matters:
 * other users must be shut out of the folders before the checks on their contents can mean
 * anything. The first step that fails ends the installation with its error text.
 */
#include "desktop/mcp/port_library.hpp"
#include "base/sys_error.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app_lib::desktop::mcp {

namespace fs = std::filesystem;

namespace {

std::string hex_sha256(std::span<const std::uint8_t> bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Two digits for each byte, high half first: 0x3f gives "3f", and the 32 bytes give 64
    // characters.
    for (unsigned char b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string os_error(std::string_view what, const fs::path& path, int error)
{
    return std::string(what) + " " + path.string() + ": " + base::IoError::os(error).display();
}

// A folder of ours that no one else can enter or change; made 0700 when missing.
std::expected<void, std::string> private_folder(const fs::path& folder)
{
    // An existing entry is no error yet; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(os_error("cannot make", folder, errno));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(os_error("cannot look at", folder, errno));
    // The mask 077 covers all group and other bits: 0700 passes, while 0750 leaves 050 and is
    // refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return std::unexpected(folder.string() + " is not a private folder of this user");
    return {};
}

// The file's bytes when it is a regular file of ours that others cannot change.
std::expected<std::string, std::string> read_own_file(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(os_error("cannot open", file, errno));
    struct stat st {};
    std::string bytes;
    // The checks use the open descriptor, so they describe the very file that is read below. The
    // mask 022 refuses write permission for group or others: 0500 passes, 0664 does not.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t at = 0;
        while (ok && at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means that the file ended before the size fstat gave, which counts as a failure
            // like a read error.
            ok = n > 0;
            at += ok ? static_cast<std::size_t>(n) : 0;
        }
    }
    ::close(fd);
    if (!ok)
        return std::unexpected(file.string() + " is not a file of this user");
    return bytes;
}

bool same(const std::string& read, std::span<const std::uint8_t> bytes)
{
    // The sizes are compared first because std::equal gets no end for the string and would run
    // past a shorter one.
    return read.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), read.begin(),
                                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

std::expected<void, std::string> write_file(const fs::path& file, std::span<const std::uint8_t> bytes)
{
    // The bytes go to a temporary name that is renamed at the end, so the final name does not show
    // a half-written file. The process id keeps two running processes apart, and a leftover of the
    // same name is unlinked because O_EXCL would refuse it.
    const fs::path temp = file.string() + ".part-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500);
    if (fd < 0)
        return std::unexpected(os_error("cannot write", temp, errno));
    std::size_t at = 0;
    bool ok = true;
    while (ok && at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        at += ok ? static_cast<std::size_t>(n) : 0;
    }
    // Kept here because close may overwrite errno.
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        const int failed = ok ? errno : error;
        ::unlink(temp.c_str());
        return std::unexpected(os_error("cannot write", file, failed));
    }
    return {};
}

}

fs::path port_library_base(const fs::path& data_dir)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::path(runtime).is_absolute())
        return fs::path(runtime);
    return data_dir;
}

std::expected<fs::path, std::string> install_port_library(const fs::path& base, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::unexpected(std::string("no extension in this build"));
    // With the hash in the path, a build with different bytes gets its own folder and leaves an
    // earlier build's library in place.
    const fs::path top = base / "varzo-webext";
    const fs::path folder = top / hex_sha256(bytes);
    const fs::path file = folder / kPortLibraryName;
    if (auto ok = private_folder(top); !ok)
        return std::unexpected(ok.error());
    if (auto ok = private_folder(folder); !ok)
        return std::unexpected(ok.error());
    // WebKit loads every module in the folder: nothing but ours may lie there.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename() == kPortLibraryName)
            continue;
        fs::remove_all(entry.path(), ec);
        if (ec)
            return std::unexpected(os_error("cannot remove", entry.path(), ec.value()));
    }
    if (ec)
        return std::unexpected(os_error("cannot list", folder, ec.value()));
    // Matching bytes are left alone, so starting the same build again writes nothing.
    if (auto there = read_own_file(file); there && same(*there, bytes))
        return folder;
    ::unlink(file.c_str());
    if (auto ok = write_file(file, bytes); !ok)
        return std::unexpected(ok.error());
    auto written = read_own_file(file);
    if (!written || !same(*written, bytes)) {
        ::unlink(file.c_str());
        return std::unexpected(file.string() + " does not hold what was written");
    }
    return folder;
}

}
