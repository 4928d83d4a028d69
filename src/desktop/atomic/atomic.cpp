/*
 * Replaces files by writing the new content to a temporary in the target's own folder and renaming
 * it over the target. A single write is staged with its own flush and then renamed; a batch stages
 * every item unflushed, flushes once per file system through a shared FlushGroup where it can, and
 * renames last. The flush has to come before the rename, or a power cut could leave the target's
 * name on incomplete data. Temporaries left by a dead process are recognised by their name and
 * removed by a separate walk.
 */
#include "desktop/atomic/atomic.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

}

fs::path write_target(const fs::path& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    std::error_code ec;
    // canonical follows a whole chain of links but fails when its end does not exist; after a
    // failure the link's own text is used, one level deep.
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

namespace {

// The final name: trailing "/" and "."
// components are ignored; a path ending in ".." or naming a root has none.
std::string final_name(const std::string& text, std::string& folder)
{
    // "/x/note.md/./" loses "/", then "/.", and ends as folder "/x/" and name "note.md".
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

namespace {

// A written temporary waiting to be renamed over its target.
struct Staged {
    std::string temp;
    fs::path target;
};

// Writes the temporary beside the target, flushed to stable storage when `flush`, and closes it.
auto stage(const fs::path& path, std::string_view bytes, WriteMode mode, bool flush) -> std::expected<Staged, IoError>
{
    // The system calls take a C string and would stop at the NUL, writing to a shorter path than
    // the one given.
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected(IoError::simple(IoKind::InvalidInput));
    }
    fs::path target = write_target(path);
    std::string folder;
    const std::string name = final_name(target.native(), folder);
    if (name.empty() || !base::is_utf8(name)) {
        return std::unexpected(IoError::simple(IoKind::InvalidInput));
    }

    const std::uint64_t counter = NEXT_TEMP.fetch_add(1);
    // For "/x/note.md", process 812 and counter 3 this is "/x/.note.md.812-3.varzo-tmp". The same
    // folder keeps the rename within one file system, and leftover_pid parses this shape, so both
    // must change together.
    std::string temp = fmt::format("{}.{}.{}-{}.varzo-tmp", folder, name, ::getpid(), counter);

    struct stat st { };
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // A rename needs write permission on the folder, not on the file, so a read-only target has to
    // be refused here.
    if (exists && mode == WriteMode::Normal && (st.st_mode & 0222) == 0) {
        return std::unexpected(IoError::simple(IoKind::PermissionDenied));
    }

    auto fail = [&](int err) -> std::expected<Staged, IoError> {
        ::unlink(temp.c_str());
        return std::unexpected(IoError::os(err));
    };

    base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return fail(errno);
    }
    // The mode is set before the first byte is written, so private content is never in a file with
    // wider permissions. fchmod also ignores the umask that open applied; a new file in Normal
    // mode keeps what open gave it.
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
    while (flush && ::fsync(fd.get()) != 0) {
        if (errno != EINTR) {
            return fail(errno);
        }
    }
    // Closed by hand because close can still report a write error, which must stop the rename.
    if (const int err = fd.close(); err != 0) {
        return fail(err);
    }
    return Staged {std::move(temp), std::move(target)};
}

auto rename_over(const Staged& staged) -> std::expected<void, IoError>
{
    if (::rename(staged.temp.c_str(), staged.target.c_str()) != 0) {
        const int err = errno;
        ::unlink(staged.temp.c_str());
        return std::unexpected(IoError::os(err));
    }
    return {};
}

// File systems whose whole-system flush carries every file's data to stable storage; on others
// (network and user-space ones) each file is flushed by itself.
bool flushes_whole(int fd)
{
    struct statfs sf { };
    if (::fstatfs(fd, &sf) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(sf.f_type)) {
    case 0xEF53UL: // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0xF2F52010UL: // f2fs
    case 0x01021994UL: // tmpfs
        return true;
    default:
        return false;
    }
}

// Flushes a closed temporary to stable storage.
int flush_file(const std::string& path)
{
    // fsync works on the file, not on the descriptor that wrote it, so a new read-only descriptor
    // is enough.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno;
    }
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}

auto write_with(const fs::path& path, std::string_view bytes, WriteMode mode) -> std::expected<void, IoError>
{
    auto staged = stage(path, bytes, mode, true);
    if (!staged) {
        return std::unexpected(staged.error());
    }
    return rename_over(*staged);
}

// Call with m_lock held. With m_started at 3 the caller needs flush 4, whether or not flush 3 has
// ended.
FlushGroup::Turn FlushGroup::turn_now() const
{
    // The flush running now may have begun before the caller's writes: only the next one counts.
    return Turn {m_started + 1, m_next_ticket};
}

// Tickets only rise, so the first one in the set is the oldest writer. Each ticket must come back
// through end_staging, or runs with a later horizon wait forever.
std::uint64_t FlushGroup::begin_staging()
{
    std::lock_guard lock(m_lock);
    const std::uint64_t ticket = m_next_ticket++;
    m_staging.insert(ticket);
    return ticket;
}

FlushGroup::Turn FlushGroup::end_staging(std::uint64_t ticket)
{
    std::lock_guard lock(m_lock);
    m_staging.erase(ticket);
    const Turn turn = turn_now();
    m_done.notify_all();
    return turn;
}

int FlushGroup::run(const std::function<int()>& flush)
{
    Turn turn {};
    {
        std::lock_guard lock(m_lock);
        turn = turn_now();
    }
    return run(flush, turn);
}

// Callers that need flush 4 meet here: the first to find none running sets m_started to 4 and
// flushes, the others sleep until m_finished reaches 4. A caller arriving meanwhile needs 5, which
// starts after it.
int FlushGroup::run(const std::function<int()>& flush, Turn turn)
{
    std::unique_lock lock(m_lock);
    ++m_waiting;
    // A writer announced before the turn is still writing: the flush it would share waits for it.
    const auto writing_before = [&] { return !m_staging.empty() && *m_staging.begin() < turn.horizon; };
    while (m_finished < turn.needed) {
        // With tickets 5 and 7 open, a horizon of 6 waits for 5 and ignores 7, so a stream of new
        // writers cannot hold this caller back forever.
        if (m_running || writing_before()) {
            m_done.wait(lock);
            continue;
        }
        // Counted before the lock is released, so that callers arriving during the flush ask for
        // the next one.
        const std::uint64_t generation = ++m_started;
        m_running = true;
        --m_waiting;
        lock.unlock();
        const int result = flush();
        lock.lock();
        ++m_waiting;
        m_finished = generation;
        m_result = result;
        m_running = false;
        m_done.notify_all();
    }
    --m_waiting;
    // Any flush that ended at or after the needed one began after the caller's writes.
    return m_result;
}

std::size_t FlushGroup::waiting()
{
    std::lock_guard lock(m_lock);
    return m_waiting;
}

namespace {

// One group per file system, for the whole process.
FlushGroup& flush_group_of(dev_t device)
{
    // Groups are never removed, so the returned reference stays valid after the lock is released.
    static std::mutex lock;
    static std::map<dev_t, std::unique_ptr<FlushGroup>> groups;
    std::lock_guard guard(lock);
    auto& group = groups[device];
    if (!group) {
        group = std::make_unique<FlushGroup>();
    }
    return *group;
}

}

auto write_many(std::span<const BatchItem> items) -> std::vector<std::expected<void, IoError>>
{
    std::vector<std::expected<void, IoError>> out;
    out.reserve(items.size());
    std::vector<std::optional<Staged>> staged(items.size());
    // Announced to the flushes of the file system the batch writes to (its first folder's), so
    // that batches written side by side share one.
    struct stat folder { };
    FlushGroup* announced = nullptr;
    if (!items.empty() && ::stat(items.front().path.parent_path().c_str(), &folder) == 0) {
        announced = &flush_group_of(folder.st_dev);
    }
    const std::uint64_t ticket = announced ? announced->begin_staging() : 0;
    try {
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto s = stage(items[i].path, items[i].bytes, WriteMode::Normal, false);
            // The result list gets an entry either way to keep its index equal to the item's; an
            // empty staged[i] marks an item that later steps skip.
            if (s) {
                staged[i] = std::move(*s);
                out.emplace_back();
            } else {
                out.emplace_back(std::unexpected(s.error()));
            }
        }
    } catch (...) {
        // An exception must still give the ticket back, or flushes asked for later would wait for
        // it without end.
        if (announced) {
            (void)announced->end_staging(ticket);
        }
        throw;
    }
    const std::optional<FlushGroup::Turn> turn =
        announced ? std::optional(announced->end_staging(ticket)) : std::nullopt;
    // One flush per file system holds every temporary's data and name; where the system cannot
    // flush a whole file system, each temporary is flushed by itself.
    std::map<dev_t, int> flushed; // device -> 0 or the error of its flush
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!staged[i]) {
            continue;
        }
        struct stat st { };
        int err = ::stat(staged[i]->temp.c_str(), &st) != 0 ? errno : 0;
        if (err == 0) {
            // Only the first temporary on a device flushes; with three on one device the other two
            // reuse the stored result.
            auto [at, fresh] = flushed.try_emplace(st.st_dev, 0);
            if (fresh) {
                base::UniqueFd fd(::open(staged[i]->temp.c_str(), O_RDONLY | O_CLOEXEC));
                auto& group = flush_group_of(st.st_dev);
                const auto flush = [&fd] { return ::syncfs(fd.get()) != 0 ? errno : 0; };
                // Reading the turn is valid because a group equal to announced means announced is
                // not null, and then the turn was set. EOPNOTSUPP serves as a marker that sends
                // each temporary to flush_file below.
                at->second = fd.get() < 0 ? errno
                    : !flushes_whole(fd.get()) ? EOPNOTSUPP
                    : &group == announced      ? group.run(flush, *turn)
                                               : group.run(flush);
            }
            err = at->second;
            // A failed shared flush falls back to the file's own fsync, so the item fails only if
            // that fails too.
            if (err != 0) {
                err = flush_file(staged[i]->temp);
            }
        }
        if (err != 0) {
            ::unlink(staged[i]->temp.c_str());
            out[i] = std::unexpected(IoError::os(err));
            staged[i].reset();
        }
    }
    // Renames follow item order: when two items name one target, the later content stays.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (staged[i]) {
            out[i] = rename_over(*staged[i]);
        }
    }
    return out;
}

std::optional<long> leftover_pid(std::string_view name)
{
    constexpr std::string_view suffix = ".varzo-tmp";
    if (!name.starts_with('.') || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    name.remove_suffix(suffix.size());
    // Searched from the end because the file's own name may hold dots and dashes: in
    // ".a-b.md.812-3" the last dot and the last dash enclose 812.
    const auto dot = name.rfind('.');
    const auto dash = name.rfind('-');
    // "." + a name of at least one byte, then "." + digits + "-" + digits.
    if (dot == std::string_view::npos || dot < 2 || dash == std::string_view::npos || dash < dot + 2 ||
        dash + 1 == name.size()) {
        return std::nullopt;
    }
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const auto pid = name.substr(dot + 1, dash - dot - 1);
    // Nine digits at most, up to 999999999, fit a long and a pid_t, so stol cannot throw.
    if (!digits(pid) || !digits(name.substr(dash + 1)) || pid.size() > 9) {
        return std::nullopt;
    }
    return std::stol(std::string(pid));
}

std::size_t remove_leftovers(const fs::path& root, std::size_t max_depth, std::chrono::system_clock::time_point before,
    std::size_t folder_budget)
{
    // Signal 0 sends nothing and only tests the process; EPERM means it exists but may not be
    // signalled by this user.
    const auto running = [](long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; };
    std::size_t removed = 0;
    std::deque<std::pair<fs::path, std::size_t>> queue {{root, 0}};
    for (std::size_t read = 0; !queue.empty() && read < folder_budget; ++read) {
        const auto [folder, depth] = std::move(queue.front());
        queue.pop_front();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            // symlink_status looks at the link itself, so a link to a folder is not a directory
            // here and is not entered.
            const auto type = it->symlink_status(type_ec).type();
            if (type_ec) {
                continue;
            }
            if (type == fs::file_type::directory) {
                if (depth < max_depth) {
                    queue.emplace_back(it->path(), depth + 1);
                }
                continue;
            }
            const auto pid = leftover_pid(it->path().filename().native());
            struct stat st { };
            if (type != fs::file_type::regular || !pid || ::lstat(it->path().c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode) || running(*pid)) {
                continue;
            }
            const auto changed =
                std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            if (changed < before && ::unlink(it->path().c_str()) == 0) {
                ++removed;
            }
        }
    }
    return removed;
}

}
