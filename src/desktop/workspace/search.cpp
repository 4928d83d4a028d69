/*
 * Finds files in a folder tree whose name or text contains the given terms, and ranks them.
 * search_workspace prepares the terms and makes the root canonical; search_dir_until then starts
 * the workers, while the calling thread walks the tree and feeds paths through a Channel. Each
 * worker runs search_one per path and writes to its own WorkerResult, so only the channel needs a
 * lock. Closing the channel lets the workers finish, and their results are merged after the join.
 * Matching uses folded text while titles and snippets use the original bytes; character positions,
 * not byte offsets, tie the two together.
 */
#include "desktop/workspace/search.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/walk.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;
using framework::Json;

// Hits keep the order they have in the vector, so ranking and cutting must be done before this
// call. No hits gives an empty array, not a missing key.
Json to_json(const Searched& searched)
{
    Json hits = Json::array();
    for (const auto& h : searched.hits) {
        Json one = Json::object();
        one["path"] = h.path;
        one["title"] = h.title;
        one["modified"] = h.modified;
        one["size"] = h.size;
        one["score"] = h.score;
        one["matched"] = h.matched;
        one["snippet"] = h.snippet;
        hits.push_back(std::move(one));
    }
    Json out = Json::object();
    out["hits"] = std::move(hits);
    out["partial"] = searched.partial;
    out["searched"] = searched.searched;
    return out;
}

namespace {

// Entries must be lower case and without a dot, because searchable lower-cases a file's extension
// before comparing. A type not listed here can still be found, but by its name alone.
constexpr std::string_view kSearchable[] = {
    "md",
    "markdown",
    "txt",
    "csv",
    "tsv",
    "json",
    "yaml",
    "yml",
    "toml",
    "tex",
    "bib",
    "html",
    "htm",
    "css",
    "js",
    "jsx",
    "ts",
    "tsx",
    "mjs",
    "cjs",
    "mts",
    "cts",
    "jsonc",
    "py",
    "pyw",
    "bash",
    "zsh",
    "rs",
    "go",
    "java",
    "c",
    "h",
    "cpp",
    "cc",
    "cxx",
    "hpp",
    "hh",
    "hxx",
    "cs",
    "rb",
    "php",
    "sh",
    "ps1",
    "sql",
    "r",
    "m",
    "swift",
    "kt",
};
static_assert(std::size(kSearchable) == 48);

// Points per term: one award for the name, one for a heading, and one point per occurrence in the
// text up to kBodyCap. A term in the name, in a heading and seven times in the text earns 10 + 6 +
// 5 = 21, the most a single term can give.
constexpr std::uint32_t kNameScore = 10;
constexpr std::uint32_t kHeadingScore = 6;
constexpr std::size_t kBodyCap = 5;
// This and the next two limits count characters, not bytes, so a cut does not fall inside a
// multi-byte character.
constexpr std::size_t kBefore = 70;
constexpr std::size_t kAfter = 90;
constexpr std::size_t kTitleChars = 80;
constexpr std::uint64_t kDefaultLimit = 10;
constexpr std::uint64_t kMaxLimit = 30;

// The first character of the full lower-case mapping: the simple mapping, which differs from
// the full one's first character for no character.
inline char32_t fold_one(char32_t cp)
{
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

// Validates and folds into `out` (cleared). ASCII runs are folded eight bytes at a time.
bool fold_into(std::string_view in, std::string& out)
{
    // One character in gives one character out, but its UTF-8 length may change: the three-byte
    // Kelvin sign folds to a one-byte k. Byte offsets in `out` therefore do not fit `in`, while
    // character positions do. On invalid input the function returns false and `out` is left partly
    // filled.
    out.clear();
    out.reserve(in.size() + 16);
    std::size_t i = 0;
    const std::size_t n = in.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (i < n) {
        std::size_t start = i;
        // A set high bit anywhere in the word means a non-ASCII byte, so the fast scan stops there
        // and the byte loop below finds the exact end of the ASCII run.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, in.data() + i, 8);
            if (w & kHigh) {
                break;
            }
            i += 8;
        }
        while (i < n && static_cast<unsigned char>(in[i]) < 0x80) {
            ++i;
        }
        if (i > start) {
            const std::size_t at = out.size();
            out.append(in.data() + start, i - start);
            char* p = out.data() + at;
            std::size_t k = 0;
            const std::size_t len = i - start;
            for (; k + 8 <= len; k += 8) {
                std::uint64_t w;
                std::memcpy(&w, p + k, 8);
                // Sets the high bit of each byte that is at least 'A', and on the next line of
                // each byte above 'Z'. All bytes are below 0x80, so no sum carries into its
                // neighbour. 'A' gives 0x41 + 0x3F = 0x80 but only 0x41 + 0x25 = 0x66, so it
                // counts as upper case, and 0x80 >> 2 = 0x20 is the bit that turns it into 'a'.
                // '[' sets both high bits and stays as it is.
                const std::uint64_t ge_a = w + (0x80 - 'A') * kOnes;
                const std::uint64_t gt_z = w + (0x80 - 'Z' - 1) * kOnes;
                w |= ((ge_a & ~gt_z) & kHigh) >> 2;
                std::memcpy(p + k, &w, 8);
            }
            for (; k < len; ++k) {
                if (p[k] >= 'A' && p[k] <= 'Z') {
                    p[k] = static_cast<char>(p[k] + 32);
                }
            }
        }
        if (i >= n) {
            break;
        }
        char32_t cp = 0;
        const std::size_t len = base::decode_utf8(in, i, cp);
        // Invalid UTF-8 rejects the whole input, which keeps a binary file with a text extension
        // out of the text search.
        if (len == 0) {
            return false;
        }
        base::append_utf8(fold_one(cp), out);
        i += len;
    }
    return true;
}

// Calls fn(line) for each line, split at "\n" with a "\r" before it dropped; false stops.
template <class F> void each_line(std::string_view text, F&& fn)
{
    // fn runs at least once, since an empty text counts as one empty line. "a\r\nb\n" gives "a"
    // and "b": after the last line end i equals the size, and the check below stops before a
    // third, empty line.
    std::size_t i = 0;
    while (i <= text.size()) {
        const void* nl = std::memchr(text.data() + i, '\n', text.size() - i);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
        std::string_view line = text.substr(i, end - i);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!nl && line.empty() && i == text.size() && i != 0) {
            break; // a final line end starts no further line
        }
        if (!fn(line) || !nl) {
            break;
        }
        i = end + 1;
    }
}

// Works in byte offsets. The range check comes first because the unsigned subtraction below would
// wrap around for a `from` past the end.
std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0)
{
    if (from > hay.size()) {
        return std::string_view::npos;
    }
    const void* p = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

// The title is the first non-blank line after any front matter, without its leading hashes and cut
// to kTitleChars. If the front matter is never closed, the search starts at the top and the "---"
// line itself becomes the title.
std::string title_of(std::string_view text)
{
    std::string_view rest = text;
    if (text.starts_with("---\n") || text.starts_with("---\r\n")) {
        // Starting at byte 3 lets the line end of the opening "---" also begin the closing marker,
        // so an empty block such as "---\n---\n" is recognised.
        const auto close = find(text, "\n---", 3);
        if (close != std::string_view::npos) {
            rest = text.substr(close + 4);
            while (!rest.empty() && (rest.front() == '-' || rest.front() == '\r' || rest.front() == '\n')) {
                rest.remove_prefix(1);
            }
        }
    }
    std::string title;
    each_line(rest, [&](std::string_view line) {
        if (base::trim(line).empty()) {
            return true;
        }
        while (line.starts_with('#')) {
            line.remove_prefix(1);
        }
        line = base::trim(line);
        title = std::string(line.substr(0, base::byte_at(line, kTitleChars)));
        return false;
    });
    return title;
}

// `p` and `n` are the match's position and length in characters. With p = 100 and n = 5 the window
// runs from character 30 to 195, or to the end of a shorter text, and an ellipsis marks each side
// that was cut.
std::string snippet_of(std::string_view text, std::size_t p, std::size_t n)
{
    const std::size_t total = base::scalar_count(text);
    const std::size_t from = p > kBefore ? p - kBefore : 0;
    const std::size_t to = std::min(total, p + n + kAfter);
    const std::size_t b0 = base::byte_at(text, from);
    const std::size_t b1 = base::byte_at(text, to);
    std::string_view part = text.substr(b0, b1 - b0);
    std::string out;
    if (from > 0) {
        out += "\u2026";
    }
    bool pending = false;
    bool any = false;
    std::size_t i = 0;
    while (i < part.size()) {
        char32_t cp = 0;
        std::size_t len = base::decode_utf8(part, i, cp);
        // Steps over an undecodable byte so that the loop always moves forward.
        if (len == 0) {
            len = 1;
        }
        if (base::is_white_space(cp)) {
            // White space is only remembered here and written as a single space before the next
            // visible character. Runs and line breaks thus collapse to one space, and none appears
            // at the start or the end of the excerpt.
            pending = any;
        } else {
            if (pending) {
                out += ' ';
                pending = false;
            }
            out.append(part.substr(i, len));
            any = true;
        }
        i += len;
    }
    if (to < total) {
        out += "\u2026";
    }
    return out;
}

// Applied to every text type, not just Markdown, so a Python comment or an #include line counts as
// a heading too.
bool heading(std::string_view line)
{
    return base::trim_start(line).starts_with('#');
}

// Decides from the extension of the last path component whether the contents are read; a name
// without an extension is not.
bool searchable(std::string_view rel)
{
    const auto ext = detail::extension(detail::last_component(rel));
    if (!ext) {
        return false;
    }
    // Extensions are ASCII; anything else is lower-cased in full only to compare unequal.
    std::string lowered(*ext);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return std::find(std::begin(kSearchable), std::end(kSearchable), lowered) != std::end(kSearchable);
}

// Times before 1970 become 0, as the result is unsigned.
std::uint64_t millis(const struct stat& st)
{
    if (st.st_mtim.tv_sec < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000ULL +
        static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000ULL;
}

// Per-worker buffers, reused from file to file.
struct Buffers {
    // The extra byte lets the read loop notice a file that is larger than kLargestText when read,
    // even if fstat reported less. The memory is left uninitialised because only the bytes read
    // are used.
    std::unique_ptr<char[]> raw = std::make_unique_for_overwrite<char[]>(kLargestText + 1);
    std::size_t raw_size {0};
    std::string folded;
    std::string name;
};

// Scores one file against terms that must already be folded. The cheap checks come first: name,
// then extension, then opening and reading. A file that is too large, unreadable or not UTF-8 can
// still be a hit through its name, but has an empty title and snippet.
std::optional<FileHit> search_one(const fs::path& root, const std::vector<std::string>& terms, std::string_view rel,
    const std::string& abs, Buffers& buf)
{
    const std::string_view name = detail::last_component(rel);
    if (!fold_into(name, buf.name)) {
        return std::nullopt;
    }
    bool any_in_name = false;
    for (const auto& t : terms) {
        any_in_name = any_in_name || find(buf.name, t) != std::string_view::npos;
    }
    const bool readable = searchable(rel);
    if (!readable && !any_in_name) {
        return std::nullopt; // decided by the name alone: the file is never opened
    }
    struct stat st { };
    bool have_text = false;
    // O_NONBLOCK keeps the open from hanging on a named pipe that has a text extension, and
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal. The regular-file
    // check further down then excludes such files from reading.
    base::UniqueFd fd(readable ? ::open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1);
    if (fd.get() >= 0) {
        if (::fstat(fd.get(), &st) != 0) {
            return std::nullopt;
        }
        // Confinement of the file actually opened: its canonical path, from the kernel.
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd.get());
        char real[PATH_MAX];
        const ssize_t len = ::readlink(link, real, sizeof real - 1);
        // Checking the open descriptor rather than the path means a symbolic link leading out of
        // the root is caught, and the file cannot be swapped between check and read. readlink adds
        // no terminating zero, so the view is built from the returned length.
        if (len <= 0 || !base::is_under(std::string_view(real, static_cast<std::size_t>(len)), root.native())) {
            return std::nullopt;
        }
        if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kLargestText) {
            std::size_t got = 0;
            bool ok = true;
            // A read may return fewer bytes than asked for, so this loops until end of file, an
            // error, or one byte past the limit; that last case is rejected below.
            while (got < kLargestText + 1) {
                const ssize_t r = ::read(fd.get(), buf.raw.get() + got, kLargestText + 1 - got);
                if (r < 0 && errno == EINTR) {
                    continue;
                }
                if (r < 0) {
                    ok = false;
                    break;
                }
                if (r == 0) {
                    break;
                }
                got += static_cast<std::size_t>(r);
            }
            if (ok && got <= kLargestText) {
                buf.raw_size = got;
                have_text = fold_into(std::string_view(buf.raw.get(), got), buf.folded);
            }
        }
    } else {
        // Not a text type, or not readable: the name alone decides.
        if (!any_in_name) {
            return std::nullopt;
        }
        std::error_code ec;
        // There is no descriptor here to ask the kernel about, so links are resolved by path
        // before the confinement check. The stat also fills in the size and time that the hit
        // reports.
        const fs::path canonical = fs::canonical(abs, ec);
        if (ec || !base::is_under(canonical.native(), root.native()) || ::stat(canonical.c_str(), &st) != 0) {
            return std::nullopt;
        }
    }
    const std::string_view text = have_text ? std::string_view(buf.raw.get(), buf.raw_size) : std::string_view();
    const std::string_view folded = have_text ? std::string_view(buf.folded) : std::string_view();

    // Byte offset of each term's first occurrence in the folded text, or npos. The heading,
    // counting and snippet steps below all rely on it.
    std::vector<std::size_t> first(terms.size(), std::string_view::npos);
    bool any_in_text = false;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        if (have_text) {
            first[k] = find(folded, terms[k]);
            any_in_text = any_in_text || first[k] != std::string_view::npos;
        }
    }
    if (!any_in_name && !any_in_text) {
        return std::nullopt;
    }
    std::vector<bool> in_heading(terms.size(), false);
    if (any_in_text) {
        each_line(folded, [&](std::string_view line) {
            if (!heading(line)) {
                return true;
            }
            // Stays true only when every term that occurs in the text has now been seen in a
            // heading, which ends the scan early. Terms absent from the text are skipped,
            // otherwise they would keep it running to the last line.
            bool all = true;
            for (std::size_t k = 0; k < terms.size(); ++k) {
                if (first[k] != std::string_view::npos && !in_heading[k]) {
                    in_heading[k] = find(line, terms[k]) != std::string_view::npos;
                    all = all && in_heading[k];
                }
            }
            return !all;
        });
    }
    FileHit hit;
    std::optional<std::size_t> anchor;
    std::size_t anchor_chars = 0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const auto& t = terms[k];
        const bool named = find(buf.name, t) != std::string_view::npos;
        std::uint32_t points = named ? kNameScore : 0;
        std::size_t body = 0;
        if (first[k] != std::string_view::npos) {
            points += in_heading[k] ? kHeadingScore : 0;
            std::size_t at = first[k];
            // Counts occurrences that do not overlap and stops at the cap, so a long file full of
            // one word costs little more than a short one. Occurrences inside headings count here
            // as well.
            while (at != std::string_view::npos && body < kBodyCap) {
                ++body;
                at = find(folded, t, at + t.size());
            }
            points += static_cast<std::uint32_t>(body);
            const std::size_t n = base::scalar_count(t);
            // The snippet is built around the longest term found in the text; on equal length the
            // earlier term wins.
            if (!anchor || n > anchor_chars) {
                anchor = k;
                anchor_chars = n;
            }
        }
        if (named || body > 0) {
            hit.score += points;
            hit.matched.push_back(t);
        }
    }
    if (hit.score == 0) {
        return std::nullopt;
    }
    hit.path = std::string(rel);
    hit.size = static_cast<std::uint64_t>(st.st_size);
    hit.modified = millis(st);
    if (have_text) {
        hit.title = title_of(text);
        if (anchor) {
            // first holds an offset into the folded text, which may not fit the original. Counting
            // the characters before it gives a position that is valid in both.
            const std::size_t p = base::scalar_count(folded.substr(0, first[*anchor]));
            hit.snippet = snippet_of(text, p, anchor_chars);
        }
    }
    return hit;
}

// ---- the channel -----------------------------------------------------------------------------

struct Item {
    std::string rel;
    std::string abs; // plain text: building a path object per file costs more than reading it
};

// A bounded channel of paths. Items move in small batches (a folder's files in, a few out per
// take) so that walker and workers meet on the lock once per batch rather than once per path;
// the bound counts paths.
class Channel {
public:
    // The most paths one receive hands out; the walker sends once it has gathered four times as
    // many, or at the end of a folder.
    static constexpr std::size_t kTake = 16;

    Channel(std::size_t capacity, unsigned receivers)
        : m_capacity(capacity)
        , m_receivers(receivers)
    { }

    // Waits while full; false when every receiver is gone. Sent items are moved out.
    bool send(std::vector<Item>& items)
    {
        std::unique_lock lock(m_mutex);
        for (auto& item : items) {
            if (m_items.size() >= m_capacity) {
                // Wakes the workers before waiting. The items pushed so far in this call have not
                // been announced yet, so otherwise the walker could wait for room while every
                // worker waits for items.
                m_not_empty.notify_all();
                m_not_full.wait(lock, [&] { return m_items.size() < m_capacity || m_receivers == 0; });
            }
            // The predicate also lets go when the last receiver leaves, so a walker facing a full
            // queue is not stuck. On false, `items` is not cleared and some of its entries may
            // already be moved from.
            if (m_receivers == 0) {
                return false;
            }
            m_items.push_back(std::move(item));
        }
        items.clear();
        m_not_empty.notify_all();
        return true;
    }
    void close()
    {
        // Queued items are still handed out after closing; receive returns false only once the
        // queue is empty.
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_not_empty.notify_all();
    }
    // Waits for items; false once closed and empty.
    bool receive(std::vector<Item>& out)
    {
        out.clear();
        std::unique_lock lock(m_mutex);
        m_not_empty.wait(lock, [&] { return !m_items.empty() || m_closed; });
        if (m_items.empty()) {
            return false;
        }
        // Shares the queue among the remaining receivers so that one worker does not grab it all
        // near the end. With 8 receivers, 40 queued paths give 5 each, 3 give 1, and 1024 give the
        // cap of 16. The caller is itself still counted, so the divisor is not zero.
        const std::size_t fair = std::max<std::size_t>(1, std::min(kTake, m_items.size() / m_receivers));
        for (std::size_t k = 0; k < fair && !m_items.empty(); ++k) {
            out.push_back(std::move(m_items.front()));
            m_items.pop_front();
        }
        // One wake-up is enough because a single thread, the walker, sends.
        m_not_full.notify_one();
        return true;
    }
    // Must be called exactly once per receiver counted in the constructor, whether it ran, failed
    // or never started.
    void receiver_gone()
    {
        std::lock_guard lock(m_mutex);
        --m_receivers;
        m_not_full.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_not_full;
    std::condition_variable m_not_empty;
    std::deque<Item> m_items;
    std::size_t m_capacity;
    unsigned m_receivers;
    bool m_closed {false};
};

// Written by a single worker and read only after that worker is joined, so it needs no lock.
struct WorkerResult {
    std::vector<FileHit> hits;
    std::uint64_t searched {0};
    bool deadline_seen {false};
    bool failed {false};
};

// Past the deadline, paths are still taken from the channel but neither searched nor counted.
void work(Channel& channel, const fs::path& root, const std::vector<std::string>& terms, Deadline deadline,
    WorkerResult& result)
{
    try {
        Buffers buf;
        std::vector<Item> items;
        while (channel.receive(items)) {
            for (auto& item : items) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    result.deadline_seen = true;
                    continue; // keep draining so the walker is never left blocked
                }
                if (auto hit = search_one(root, terms, item.rel, item.abs, buf)) {
                    result.hits.push_back(std::move(*hit));
                }
                ++result.searched;
            }
        }
    } catch (...) {
        // An exception leaving a thread function would end the process, so it is turned into a
        // flag. This worker's earlier hits are dropped with it, and the search is reported as
        // partial.
        result = WorkerResult {};
        result.failed = true;
    }
    // Placed after the try block so that it runs on both the normal and the failed path; the
    // walker relies on the count to know when nobody is left.
    channel.receiver_gone();
}

// The check for a trailing slash avoids a double one when the root is "/".
std::string join_abs(const std::string& folder, std::string_view name)
{
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (!folder.ends_with('/')) {
        out += '/';
    }
    out.append(name);
    return out;
}

// Depth first; false when it stopped early (deadline, or no receiver left).
bool walk_each(const fs::path& root, Deadline deadline, Channel& channel)
{
    // Pairs of absolute folder and workspace-relative path; the root has an empty relative path.
    std::vector<std::pair<std::string, std::string>> stack;
    stack.emplace_back(root.native(), std::string());
    bool complete = true;
    std::vector<Item> batch;
    while (!stack.empty() && complete) {
        // Moved into locals before the pop, because the callback below pushes to the same stack
        // and may reallocate it.
        auto [folder, rel] = std::move(stack.back());
        stack.pop_back();
        // Also before each folder read: a tree of folders alone must not outrun the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        detail::read_folder(folder, [&](std::string_view name, detail::Type type) {
            if (!detail::visible(name)) {
                return true;
            }
            std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
            if (type == detail::Type::File) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    complete = false;
                    return false;
                }
                batch.push_back(Item {std::move(child), join_abs(folder, name)});
                if (batch.size() >= Channel::kTake * 4 && !channel.send(batch)) {
                    complete = false;
                    return false;
                }
            } else if (type == detail::Type::Folder) {
                // The conversations check applies only to direct children of the root; a folder
                // deeper down is walked whatever its name.
                if (!(rel.empty() && in_conversations(child))) {
                    stack.emplace_back(join_abs(folder, name), std::move(child));
                }
            }
            return true;
        });
        // A folder's files go out before the next folder is read.
        if (!batch.empty() && !channel.send(batch)) {
            complete = false;
        }
    }
    if (!complete) {
        batch.clear(); // paths taken before the stop are not sent
    }
    return complete;
}

}

std::optional<std::string> fold_chars(std::string_view utf8)
{
    std::string out;
    if (!fold_into(utf8, out)) {
        return std::nullopt;
    }
    return out;
}

// Repeats and the cut are handled after folding, so "Foo" and "foo" become one term, as do two
// terms that share their first kTermChars characters.
std::vector<std::string> prepare_terms(const std::vector<std::string>& terms)
{
    std::vector<std::string> kept;
    std::size_t taken = 0;
    for (const auto& raw : terms) {
        if (taken == kMaxTerms) {
            break;
        }
        const std::string valid = base::is_utf8(raw) ? raw : base::lossy_utf8(raw);
        const std::string_view t = base::trim(valid);
        if (t.empty()) {
            continue;
        }
        // Counted before the check for repeats, so a repeated term uses up one of the kMaxTerms
        // places while blank ones do not.
        ++taken;
        std::string folded = fold_chars(t).value_or(std::string());
        folded.resize(base::byte_at(folded, kTermChars));
        if (std::find(kept.begin(), kept.end(), folded) == kept.end()) {
            kept.push_back(std::move(folded));
        }
    }
    return kept;
}

// Allocates its own buffers on each call, which suits a single file; the workers reuse theirs
// instead. Terms must come from prepare_terms, as they are compared with folded text as they are.
std::optional<FileHit> search_file(
    const fs::path& root, const std::vector<std::string>& terms, std::string_view rel, const fs::path& abs)
{
    Buffers buf;
    return search_one(root, terms, rel, abs.native(), buf);
}

unsigned search_workers()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 4 : std::clamp(n, 2U, 8U);
}

// `root` must be canonical, since search_one compares canonical file paths with it. The channel
// and results are declared outside the inner block so that they outlive the threads, and results
// has its full size from the start so that the references given to workers stay valid.
Searched search_dir_until(const fs::path& root, const std::vector<std::string>& terms, Deadline deadline)
{
    const unsigned count = search_workers();
    Channel channel(kChannelCapacity, count);
    std::vector<WorkerResult> results(count);
    bool complete = true;
    {
        std::vector<std::jthread> workers;
        workers.reserve(count);
        unsigned started = 0;
        try {
            for (; started < count; ++started) {
                workers.emplace_back(
                    work, std::ref(channel), std::cref(root), std::cref(terms), deadline, std::ref(results[started]));
            }
        } catch (...) {
            // If a thread cannot be started, the search goes on with those already running and is
            // marked partial. The missing ones must be counted off, or with none started the
            // walker would wait forever on a full channel.
            for (unsigned k = started; k < count; ++k) {
                results[k].failed = true;
                channel.receiver_gone();
            }
        }
        complete = walk_each(root, deadline, channel);
        // Must come before the end of this block: the jthread destructors join there, and idle
        // workers leave receive only once the channel is closed.
        channel.close();
    } // every worker joined here
    Searched out;
    out.partial = !complete;
    for (auto& r : results) {
        out.partial = out.partial || r.deadline_seen || r.failed;
        out.searched += r.searched;
        for (auto& h : r.hits) {
            out.hits.push_back(std::move(h));
        }
    }
    return out;
}

// Having no usable term, or a root that cannot be resolved, gives an empty result that is not
// marked partial.
Searched search_workspace(
    const fs::path& root, const std::vector<std::string>& terms, std::optional<std::uint64_t> limit, Deadline deadline)
{
    const auto prepared = prepare_terms(terms);
    if (prepared.empty()) {
        return {};
    }
    std::error_code ec;
    const fs::path canonical = fs::canonical(root, ec);
    if (ec) {
        return {};
    }
    Searched out = search_dir_until(canonical, prepared, deadline);
    // Best score first, then the most recently modified. The path settles remaining ties, because
    // the order in which hits arrive depends on how the workers shared the files.
    std::sort(out.hits.begin(), out.hits.end(), [](const FileHit& a, const FileHit& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.modified != b.modified) {
            return a.modified > b.modified;
        }
        return a.path < b.path;
    });
    // A limit of 0 becomes 1 and 100 becomes 30. The cut follows the sort so that the best hits
    // are the ones kept.
    const std::uint64_t keep = std::clamp<std::uint64_t>(limit.value_or(kDefaultLimit), 1, kMaxLimit);
    if (out.hits.size() > keep) {
        out.hits.resize(keep);
    }
    return out;
}

}
