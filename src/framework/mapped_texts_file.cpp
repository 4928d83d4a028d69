/*
 * Writes a text list into a sealed memory file, reusing one spare file whose pages were allocated
 * earlier. The spare sits in globals under a mutex: readying puts it there, writing takes it out,
 * and a list it can't hold gets a new file. The lock covers only these exchanges, not the file
 * work.
 */
#include "framework/mapped_texts_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

#include "framework/mapped_texts.hpp"

namespace app_lib::framework {

namespace {

std::mutex g_mutex;
base::UniqueFd g_ready; // guarded by g_mutex, as is its size
std::size_t g_ready_size {0};

base::UniqueFd new_file()
{
    return base::UniqueFd(::memfd_create("varzo-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
}

// Taking empties the slot, so two writers can't share a file. A spare that is too small stays for
// a shorter list.
base::UniqueFd take_ready(std::size_t size)
{
    std::lock_guard lock(g_mutex);
    if (!g_ready || g_ready_size < size)
        return {};
    g_ready_size = 0;
    return std::move(g_ready);
}

// Writes every part in order from the file's start, as few calls as the kernel takes.
bool write_all(int fd, std::vector<iovec>& parts)
{
    std::size_t first = 0;
    while (first < parts.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd, parts.data() + first, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may stop midway. With parts of 32, 5 and 3 bytes and 34 written, the first is
        // done and the second moves on by 2 bytes, leaving 3.
        auto left = static_cast<std::size_t>(n);
        while (first < parts.size() && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (left > 0) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
        while (first < parts.size() && parts[first].iov_len == 0)
            ++first;
    }
    return true;
}

}

// Two texts of 5 and 3 bytes take 16 + 2 * 8 for the header and 8 for themselves: 40.
std::size_t mapped_texts_size(const std::vector<std::string>& texts)
{
    std::size_t size = mapped_texts_header(texts.size());
    for (const auto& text : texts)
        size += text.size();
    return size;
}

base::UniqueFd write_mapped_texts_file(const std::vector<std::string>& texts)
{
    auto header = write_mapped_texts_header(texts);
    if (!header)
        return {};
    const auto size = mapped_texts_size(texts);
    auto fd = take_ready(size);
    const bool ready = bool(fd);
    if (!fd)
        fd = new_file();
    if (!fd)
        return {};
    // The parts point into `header` and `texts`, which must stay unchanged until written. writev
    // only reads them, hence the cast below.
    std::vector<iovec> parts;
    parts.reserve(texts.size() + 1);
    parts.push_back({header->data(), header->size()});
    for (const auto& text : texts)
        if (!text.empty())
            parts.push_back({const_cast<char*>(text.data()), text.size()});
    if (!write_all(fd.get(), parts))
        return {};
    // A file made ready may be longer than the list: the reader takes exactly one list.
    if (ready && ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return {};
    // Comes last, since the seals would refuse the writes and the truncation above.
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return {};
    return fd;
}

void ready_mapped_texts_file(std::size_t size)
{
    if (size == 0 || size > kReadyLimit)
        return;
    {
        std::lock_guard lock(g_mutex);
        if (g_ready && g_ready_size >= size)
            return;
    }
    auto fd = new_file();
    // Allocating leaves the file offset at 0, where the writer starts.
    if (!fd || ::fallocate(fd.get(), 0, 0, static_cast<off_t>(size)) != 0)
        return;
    std::lock_guard lock(g_mutex);
    // Checked again because the lock was released while allocating: another thread may have stored
    // a file at least as large.
    if (g_ready && g_ready_size >= size)
        return;
    g_ready = std::move(fd);
    g_ready_size = size;
}

}
