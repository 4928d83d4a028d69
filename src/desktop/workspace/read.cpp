/*
 * Loads workspace files whole, as text or raw bytes, and stamps them with size and time. Each
 * reader first passes the name through resolve, then works on the canonical path it returns. Text
 * and binary reads share read_whole, which answers with an errno that each caller maps to its own
 * codes, so the same failure can be reported differently by the two. The size limit holds for the
 * bytes actually read, not just for the size the file system reports.
 */
#include "desktop/workspace/read.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/walk.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

framework::Json to_json(const FileStamp& stamp)
{
    framework::Json out = framework::Json::object();
    out["size"] = stamp.size;
    out["modified"] = stamp.modified;
    return out;
}

namespace {

// Reads a whole regular file of at most `limit` bytes. The errno of a failure; EISDIR for
// anything but a regular file, EFBIG when it is larger than the limit.
template <class Buffer> int read_whole(const fs::path& path, std::uint64_t limit, Buffer& out)
{
    // The metadata decides first (a file too large is that even when it cannot be opened); it
    // is checked again on the opened file.
    struct stat before { };
    // A failed stat is not reported here; the open below fails in turn and supplies the errno.
    if (::stat(path.c_str(), &before) == 0) {
        if (!S_ISREG(before.st_mode)) {
            return EISDIR;
        }
        if (static_cast<std::uint64_t>(before.st_size) > limit) {
            return EFBIG;
        }
    }
    // O_NONBLOCK keeps the open from hanging if the path has become a pipe since the stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. The fstat then refuses both.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return errno;
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return EISDIR;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        return EFBIG;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        // A full buffer must grow before the next read, since a read of zero bytes returns 0 and
        // would look like the end of the file. A 10-byte file is read in one go, grows to 4096,
        // gets 0 and is cut back to 10.
        if (got == out.size()) {
            // The file may have grown since fstat: read on until the end or past the limit.
            if (out.size() >= limit + 1) {
                break;
            }
            // The cap is one byte over the limit: filling that byte proves the file too large
            // without reading the rest. With a limit of 100, the buffer stops at 101 and got >
            // limit reports EFBIG.
            out.resize(std::min<std::uint64_t>(std::max<std::size_t>(out.size() * 2, 4096), limit + 1));
        }
        const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the same read is repeated.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) {
        return EFBIG;
    }
    out.resize(got);
    return 0;
}

bool accepted(std::string_view name, BinaryKind kind)
{
    const auto ext = detail::ascii_ext(name);
    // A name without an extension fits no kind.
    if (!ext) {
        return false;
    }
    auto any = [&](std::initializer_list<std::string_view> list) {
        for (auto e : list) {
            if (*ext == e) {
                return true;
            }
        }
        return false;
    };
    switch (kind) {
    case BinaryKind::Document:
        return any({"docx", "xlsx", "pptx", "odt", "csv"});
    case BinaryKind::Pdf:
        return any({"pdf"});
    case BinaryKind::Image:
        return any({"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"});
    }
    return false;
}

std::uint64_t limit_of(BinaryKind kind)
{
    switch (kind) {
    case BinaryKind::Document:
        return kDocumentLimit;
    case BinaryKind::Pdf:
        return kPdfLimit;
    case BinaryKind::Image:
        return kImageLimit;
    }
    return 0;
}

Code refusal(BinaryKind kind)
{
    switch (kind) {
    case BinaryKind::Document:
        return Code::NotDocument;
    case BinaryKind::Pdf:
        return Code::NotPdf;
    case BinaryKind::Image:
        return Code::NotImage;
    }
    return Code::NotDocument;
}

}

Code undecodable(std::string_view bytes)
{
    for (const char ch : bytes) {
        // Without the cast, bytes from 128 up could be negative and pass for control bytes. So a
        // lone E9 gives NotUtf8, while a NUL gives NotText.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 32 && b != 9 && b != 10 && b != 12 && b != 13) {
            return Code::NotText;
        }
    }
    return Code::NotUtf8;
}

auto read_text(const fs::path& base, std::string_view name) -> std::expected<std::string, Code>
{
    auto path = resolve(base, name);
    if (!path) {
        return std::unexpected(from(path.error()));
    }
    // The limit follows the name as given, not the resolved path, so a link's own extension
    // decides.
    const std::uint64_t limit = has_ext(name, {"excalidraw", "html", "htm"}) ? kLargeTextLimit : kTextLimit;
    std::string text;
    if (const int err = read_whole(*path, limit, text); err != 0) {
        if (err == EFBIG) {
            return std::unexpected(Code::TooLarge);
        }
        return std::unexpected(err == ENOENT ? Code::NotFound : Code::ReadFailed);
    }
    std::string_view rest = text;
    // rest only views text, so the file is checked without its mark before anything moves. The
    // erase comes after the last use of the bytes through rest, because it shifts them.
    if (rest.starts_with("\xEF\xBB\xBF")) {
        rest.remove_prefix(3);
    }
    if (!base::is_utf8(rest)) {
        // Asked only once validation has failed; control characters in valid UTF-8 do not make a
        // file binary.
        return std::unexpected(undecodable(rest));
    }
    if (rest.size() != text.size()) {
        text.erase(0, 3);
    }
    return text;
}

auto read_binary(const fs::path& base, std::string_view name, BinaryKind kind) -> std::expected<framework::Bytes, Code>
{
    if (!accepted(name, kind)) {
        return std::unexpected(refusal(kind));
    }
    auto path = resolve(base, name);
    if (!path) {
        return std::unexpected(from(path.error()));
    }
    framework::Bytes bytes;
    if (const int err = read_whole(*path, limit_of(kind), bytes); err != 0) {
        // Everything but an oversized file becomes NotFound, including a folder or a file that may
        // not be opened.
        return std::unexpected(err == EFBIG ? Code::TooLarge : Code::NotFound);
    }
    return bytes;
}

auto file_stamp(const fs::path& base, std::string_view name) -> std::expected<FileStamp, Code>
{
    auto path = resolve(base, name);
    if (!path) {
        // resolve says NotFound for every failure to follow the path. The lstat on the unresolved
        // entry tells them apart: ENOENT means nothing is there, while a link with a missing
        // target still exists and is Unreadable.
        if (path.error() != PathError::NotFound) {
            return std::unexpected(from(path.error()));
        }
        struct stat own { };
        const fs::path entry = name.empty() ? base : base / fs::path(std::string(name));
        if (::lstat(entry.c_str(), &own) != 0 && errno == ENOENT) {
            return std::unexpected(Code::NotFound);
        }
        return std::unexpected(Code::Unreadable);
    }
    struct stat st { };
    if (::stat(path->c_str(), &st) != 0) {
        // The file can vanish between resolve and this call, so ENOENT is still possible here.
        return std::unexpected(errno == ENOENT ? Code::NotFound : Code::Unreadable);
    }
    // Only regular files have a stamp; a folder is reported as not found.
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(Code::NotFound);
    }
    std::uint64_t modified = 0;
    // Same rule as modified_ms: a negative time would wrap when made unsigned, so it stays 0.
    if (st.st_mtim.tv_sec >= 0) {
        modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000ULL +
            static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000ULL;
    }
    return FileStamp {static_cast<std::uint64_t>(st.st_size), modified};
}

}
