/*
 * Replaces the program's install folder with the contents of a gzip-compressed tar.
 * install_archive requires the marker file, decompresses the data in memory, has extract_tar
 * unpack it into a hidden sibling folder and then swaps that folder with the installed one, so a
 * failure during unpacking leaves the installation as it was. Staging happens in the same parent
 * because a rename cannot cross file systems, which is also why update_replaceable probes the
 * parent and not the folder itself. Errors come back as text for the caller to show.
 */
#include "desktop/os/install.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "framework/gobject.hpp"

namespace app_lib::desktop::os {

namespace fs = std::filesystem;

// Tests by creating and removing a real file, which also takes account of read-only mounts and
// access lists that mode bits alone do not show.
bool can_write(const fs::path& folder)
{
    std::string base = fmt::format(".varzo-update-{}", ::getpid());
    // A name already taken (a leftover, or a link someone planted) is never opened: the next
    // candidate is tried instead.
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::path probe = folder / (attempt == 0 ? base : fmt::format("{}-{}", base, attempt));
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        // Only a taken name is worth another candidate; errors such as a missing folder or a lack
        // of permission end the probe.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// lstat does not follow links, so a marker that is itself a symbolic link does not count.
bool is_install_folder(const fs::path& folder)
{
    struct stat st { };
    return ::lstat((folder / kInstallMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> install_folder()
{
    std::error_code ec;
    // The kernel's own link to the running binary does not depend on the working directory or on
    // argv[0].
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path())
        return std::nullopt;
    return exe.parent_path();
}

bool update_replaceable()
{
    auto folder = install_folder();
    // The parent of "/" is "/" itself, so the comparison rules out a root folder, which has no
    // parent to hold the staging folder.
    if (!folder || !folder->has_parent_path() || folder->parent_path() == *folder || !is_install_folder(*folder))
        return false;
    return can_write(folder->parent_path());
}

// Collects the output in pieces of up to 64 KiB until the converter reports the end of the stream.
// The whole result stays in memory, and input after that end is ignored.
std::expected<std::vector<std::uint8_t>, std::string> gunzip(std::span<const std::uint8_t> data)
{
    const framework::GRef<GZlibDecompressor> decompressor(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk(1 << 16);
    std::size_t in = 0;
    for (;;) {
        gsize read = 0, written = 0;
        GError* raw = nullptr;
        // Set once all input is consumed, telling the converter that nothing more will follow.
        auto flags = in >= data.size() ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS;
        auto result = g_converter_convert(G_CONVERTER(decompressor.get()), data.data() + in, data.size() - in,
            chunk.data(), chunk.size(), flags, &read, &written, &raw);
        const framework::GErrorPtr error(raw);
        if (result == G_CONVERTER_ERROR) {
            std::string message = error ? error->message : "gzip error";
            return std::unexpected("the archive is not a valid gzip stream: " + message);
        }
        in += read;
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(written));
        if (result == G_CONVERTER_FINISHED)
            return out;
        // No progress with no input left would repeat forever, so it counts as a truncated
        // archive.
        if (read == 0 && written == 0 && in >= data.size())
            return std::unexpected(std::string("the archive ends early"));
    }
}

namespace {

// A tar text field that fills its slot has no terminating NUL, so the search is bounded by the
// length. The caller keeps offset + length within the block.
std::string field(std::span<const std::uint8_t> block, std::size_t offset, std::size_t length)
{
    auto* p = reinterpret_cast<const char*>(block.data() + offset);
    return std::string(p, strnlen(p, length));
}

// Parses a numeric header field: leading spaces are skipped, then octal digits run up to a space,
// a NUL or the end of the field. "0000644" gives 6 * 64 + 4 * 8 + 4 = 420. A blank field gives 0;
// any other byte before the end gives none, so binary-coded numbers are refused.
std::optional<std::uint64_t> octal(std::span<const std::uint8_t> block, std::size_t offset, std::size_t length)
{
    std::uint64_t value = 0;
    bool any = false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(block[offset + i]);
        if (c == ' ' && !any)
            continue;
        if (c == '\0' || c == ' ')
            break;
        if (c < '0' || c > '7')
            return std::nullopt;
        value = value * 8 + std::uint64_t(c - '0');
        any = true;
    }
    return value;
}

// The entry's path as plain components, or none when it is absolute, climbs with "..", or
// holds nothing.
std::optional<fs::path> safe_relative(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    fs::path out;
    std::size_t start = 0;
    // The loop also visits the empty part after a trailing slash. "./a//b/" drops ".", the empty
    // parts and the last slash, and yields "a/b".
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            out /= part;
        start = end + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// A link target, resolved against the link's folder, stays inside the root.
bool link_stays_inside(const fs::path& link, const std::string& target)
{
    if (target.empty() || target.front() == '/')
        return false;
    // Counts the folders between the root and the link. For a link at "lib/x" it starts at 1: the
    // target "../bin/y" goes to 0, then up to 2, and passes, while "../../y" reaches -1 and is
    // refused.
    int depth = 0;
    for (const auto& part : link.parent_path())
        (void)part, ++depth;
    std::size_t start = 0;
    while (start <= target.size()) {
        auto end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        std::string part = target.substr(start, end - start);
        if (part == "..") {
            // Tested at each step and not just at the end, so a target that leaves the root and
            // comes back in is refused too.
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// No component below the root may be a link: every write lands inside the new folder.
bool parents_are_plain(const fs::path& root, const fs::path& rel)
{
    fs::path at = root;
    for (const auto& part : rel.parent_path()) {
        at /= part;
        struct stat st { };
        // A missing component ends the walk with success: nothing can exist beneath it, and
        // extract_tar creates the rest as real folders. Any other error refuses the entry.
        if (::lstat(at.c_str(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// O_EXCL makes a second entry for the same path fail instead of overwriting the first. The file
// stays private to its owner while it is being filled and gets its final mode afterwards, which
// also bypasses the umask.
std::expected<void, std::string> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close may change errno before the message is built.
            int e = errno;
            ::close(fd);
            return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(e)));
        }
        // A write may take only part of the bytes, so the loop continues from the new offset.
        done += std::size_t(n);
    }
    ::fchmod(fd, mode & 0777);
    // Some file systems report a write error only at close, so a failure here fails the entry.
    if (::close(fd) != 0)
        return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return {};
}

// "path=" and "linkpath=" of a pax extended header.
void read_pax(std::string_view text, std::string& path, std::string& linkpath)
{
    while (!text.empty()) {
        auto space = text.find(' ');
        if (space == std::string_view::npos)
            return;
        // The leading number counts the whole record, including its own digits, the space and the
        // newline. "12 path=abc" plus a newline is 12 bytes, so the record text is the 12 - 2 - 2
        // = 8 bytes "path=abc".
        std::size_t length = 0;
        for (char c : text.substr(0, space))
            length = length * 10 + std::size_t(c - '0');
        if (length == 0 || length > text.size())
            return;
        auto record = text.substr(space + 1, length - space - 2); // without the newline
        auto eq = record.find('=');
        if (eq != std::string_view::npos) {
            auto key = record.substr(0, eq);
            if (key == "path")
                path = std::string(record.substr(eq + 1));
            else if (key == "linkpath")
                linkpath = std::string(record.substr(eq + 1));
        }
        text.remove_prefix(length);
    }
}

}

// Reads a header block, then a body padded to whole blocks, until the end marker. Nothing is
// rolled back on an error: the caller removes what was already written under root. A file or link
// entry fails if its name already exists there.
std::expected<void, std::string> extract_tar(std::span<const std::uint8_t> tar, const fs::path& root)
{
    constexpr std::size_t kBlock = 512;
    std::size_t at = 0;
    // Declared outside the loop because they describe the entry that follows the one carrying
    // them.
    std::string long_name, long_link;
    while (at + kBlock <= tar.size()) {
        auto header = tar.subspan(at, kBlock);
        // An all-zero block ends the archive. Running out of data without one is an error, which
        // catches an archive cut off between two entries.
        if (std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; }))
            return {};
        auto size = octal(header, 124, 12);
        auto mode = octal(header, 100, 8);
        if (!size || !mode)
            return std::unexpected(std::string("the archive has a damaged entry header"));
        char type = static_cast<char>(header[156]);
        at += kBlock;
        // Rounds up to whole blocks: a size of 513 gives (513 + 511) / 512 * 512 = 1024.
        std::size_t padded = (*size + kBlock - 1) / kBlock * kBlock;
        // Has to come before subspan, whose range must lie within the data.
        if (*size > tar.size() - at)
            return std::unexpected(std::string("the archive ends inside an entry"));
        auto body = tar.subspan(at, *size);
        // A last body without its full padding is tolerated, so the step is capped at the end of
        // the data.
        at += std::min(padded, tar.size() - at);

        if (type == 'L') {
            long_name = std::string(reinterpret_cast<const char*>(body.data()),
                strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
            continue;
        }
        if (type == 'K') {
            long_link = std::string(reinterpret_cast<const char*>(body.data()),
                strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
            continue;
        }
        if (type == 'x') {
            read_pax(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), long_name, long_link);
            continue;
        }
        // Global pax headers are passed over; their values affect no entry.
        if (type == 'g')
            continue;

        std::string name = long_name;
        if (name.empty()) {
            name = field(header, 0, 100);
            // The ustar format splits long paths: the prefix "a/b" and the name "c" give "a/b/c".
            // Without the magic at offset 257 the prefix is not used.
            std::string prefix = field(header, 345, 155);
            if (field(header, 257, 6).starts_with("ustar") && !prefix.empty())
                name = prefix + "/" + name;
        }
        std::string link = long_link.empty() ? field(header, 157, 100) : long_link;
        // Emptied once used, or the next entry would inherit this one's path or link target.
        long_name.clear();
        long_link.clear();

        // The entry for the root itself has nothing to create, and safe_relative would reject it
        // as empty.
        if (name == "." || name == "./")
            continue;
        auto rel = safe_relative(name);
        if (!rel)
            return std::unexpected(fmt::format("the archive entry {} leaves the install folder", name));
        // Must come before create_directories, which would follow a link made by an earlier entry.
        if (!parents_are_plain(root, *rel))
            return std::unexpected(fmt::format("the archive entry {} goes through a link", name));
        fs::path target = root / *rel;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return std::unexpected(fmt::format("{}: {}", target.parent_path().string(), ec.message()));
        switch (type) {
        case '0':
        case '\0':
        case '7':
            if (auto written = write_file(target, body, mode_t(*mode) & 0777); !written)
                return written;
            break;
        case '5':
            // The owner's bits are added so that later entries can be created inside: 0555 becomes
            // 0755. An existing name is accepted because the folder may already have been made as
            // a parent of an earlier entry.
            if (::mkdir(target.c_str(), mode_t(*mode | 0700) & 0777) != 0 && errno != EEXIST)
                return std::unexpected(fmt::format("{}: {}", target.string(), std::strerror(errno)));
            break;
        // The target text is checked before the link is made, then stored unchanged.
        case '2':
            if (!link_stays_inside(*rel, link))
                return std::unexpected(fmt::format("the archive link {} points outside the install folder", name));
            if (::symlink(link.c_str(), target.c_str()) != 0)
                return std::unexpected(fmt::format("{}: {}", target.string(), std::strerror(errno)));
            break;
        default:
            return std::unexpected(fmt::format("the archive entry {} is of an unsupported kind", name));
        }
    }
    return std::unexpected(std::string("the archive ends without its end marker"));
}

std::expected<void, std::string> install_archive(
    std::span<const std::uint8_t> tar_gz, const fs::path& install, const std::string& executable)
{
    if (!is_install_folder(install))
        return std::unexpected(
            fmt::format("{} is not an install folder of this program (no {})", install.string(), kInstallMarker));
    auto tar = gunzip(tar_gz);
    if (!tar)
        return std::unexpected(tar.error());
    fs::path parent = install.parent_path();
    std::string name = install.filename().string();
    fs::path staging = parent / fmt::format(".{}.new-{}", name, ::getpid());
    fs::path old = parent / fmt::format(".{}.old-{}", name, ::getpid());
    std::error_code ec;
    // Clears a leftover of a process that had the same id. The result is not checked, because
    // mkdir fails if anything is still there.
    fs::remove_all(staging, ec);
    if (::mkdir(staging.c_str(), 0755) != 0)
        return std::unexpected(fmt::format("{}: {}", staging.string(), std::strerror(errno)));
    // Used for each failure after the staging folder exists. Callers build the message before the
    // clean-up runs, so the errno it quotes is still the original one.
    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return std::unexpected(std::move(message));
    };
    if (auto extracted = extract_tar(*tar, staging); !extracted)
        return fail(extracted.error());
    struct stat st { };
    fs::path exe = staging / executable;
    // The new folder must hold a regular file that its owner can execute before it may replace the
    // working installation.
    if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
        return fail(fmt::format("the archive has no executable {}", executable));
    // The archive need not carry the marker, but a folder without it would be refused by the next
    // update.
    if (!is_install_folder(staging)) {
        const int fd =
            ::open((staging / kInstallMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail(fmt::format("{}: {}", (staging / kInstallMarker).string(), std::strerror(errno)));
        ::close(fd);
    }
    struct stat here { };
    // Carries over the mode of the current folder, including its special bits, since the staging
    // folder was made with a fixed one.
    if (::stat(install.c_str(), &here) == 0)
        ::chmod(staging.c_str(), here.st_mode & 07777);

    // Swaps the two names in one step, so the install path is never missing, even for a moment.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install.c_str(), RENAME_EXCHANGE) == 0) {
        // A failed removal is not reported, because the new version is already in place. Files of
        // the running program can be unlinked while in use.
        fs::remove_all(staging, ec); // now the old folder
        return {};
    }
    // Only these two errors, which mean that the exchange is not supported, lead to the fallback;
    // others are reported.
    if (errno != EINVAL && errno != ENOSYS)
        return fail(fmt::format("{}: {}", install.string(), std::strerror(errno)));
    // No atomic exchange on this file system: two renames, the first undone on failure.
    fs::remove_all(old, ec);
    if (::rename(install.c_str(), old.c_str()) != 0)
        return fail(fmt::format("{}: {}", install.string(), std::strerror(errno)));
    if (::rename(staging.c_str(), install.c_str()) != 0) {
        // Saved because the rename that restores the old folder may overwrite errno.
        int e = errno;
        ::rename(old.c_str(), install.c_str());
        return fail(fmt::format("{}: {}", install.string(), std::strerror(e)));
    }
    fs::remove_all(old, ec);
    return {};
}

}
