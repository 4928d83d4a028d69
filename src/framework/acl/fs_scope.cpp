/*
 * Matches paths against allow and deny lists component by component, so a base "/home/al" does not
 * cover "/home/alice". Each pattern is split into a fixed base, held as written and with its links
 * resolved, and a tail that may hold wildcards. A checked path is normalised first, since link
 * resolution expects that form. Checks share the lock, while widening the scope takes it
 * exclusively.
 */
#include "framework/acl/fs_scope.hpp"

#include <climits>
#include <deque>
#include <mutex>

#include <sys/stat.h>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "framework/acl/glob.hpp"

namespace app_lib::framework::acl {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;

// The names below the root, ".." kept.
std::vector<std::string> components(const fs::path& p)
{
    std::vector<std::string> out;
    for (auto name : base::path_names(p.native()))
        out.emplace_back(name);
    return out;
}

// Matches the rest of both lists from t and r on. "**" tries every length, zero included, so
// {"**", "x"} matches {"a", "x"} by skipping "a", and a lone "**" matches the base itself. Any
// other tail component uses up exactly one path component.
bool match_tail(
    const std::vector<std::string>& tail, std::size_t t, const std::vector<std::string>& rest, std::size_t r)
{
    if (t == tail.size())
        return r == rest.size();
    if (tail[t] == "**") {
        for (std::size_t k = r; k <= rest.size(); ++k)
            if (match_tail(tail, t + 1, rest, k))
                return true;
        return false;
    }
    return r < rest.size() && component_match(tail[t], rest[r]) && match_tail(tail, t + 1, rest, r + 1);
}

bool match_base(const fs::path& base, const std::vector<std::string>& tail, const std::vector<std::string>& path)
{
    auto b = components(base);
    // Must come before the loop, which indexes the path by the base's length.
    if (b.size() > path.size())
        return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i] != path[i])
            return false;
    return match_tail(tail, 0, path, b.size());
}

bool match_any(const std::vector<FsScope::Entry>& list, const fs::path& path)
{
    auto parts = components(path);
    for (const auto& e : list)
        if (match_base(e.base, e.tail, parts) || match_base(e.real_base, e.tail, parts))
            return true;
    return false;
}

std::string forbidden(std::string_view path)
{
    return "forbidden path: " + base::clip(path, PATH_MAX);
}

}

fs::path lexically_normal(const fs::path& path)
{
    std::vector<std::string> out;
    bool absolute = path.is_absolute();
    for (const auto& c : path.relative_path()) {
        auto s = c.string();
        if (s.empty() || s == ".")
            continue;
        if (s == "..") {
            // A ".." cancels a preceding name but not another "..": "a/../../b" becomes "../b",
            // while an absolute path drops the surplus.
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (!absolute)
                out.push_back(s);
            continue;
        }
        out.push_back(std::move(s));
    }
    fs::path result = absolute ? fs::path("/") : fs::path();
    for (auto& s : out)
        result /= s;
    return result;
}

// Walks a queue of pending names while result holds the resolved prefix. A link's target goes to
// the front of the queue, so links inside it are resolved too: with /a/l linking to "../b",
// "/a/l/x" steps from /a back to / and ends as /b/x.
std::expected<fs::path, std::string> resolve_real(const fs::path& path, Follow follow)
{
    std::deque<std::string> queue;
    for (auto& c : components(path))
        queue.push_back(std::move(c));
    fs::path result = "/";
    int links = 0;
    while (!queue.empty()) {
        auto c = std::move(queue.front());
        queue.pop_front();
        if (c == ".")
            continue;
        if (c == "..") {
            result = result.parent_path();
            continue;
        }
        auto next = result / c;
        struct stat st { };
        bool keep = queue.empty() && follow == Follow::No;
        // A name that lstat cannot read is kept as a plain one, so a file still to be created gets
        // a real path.
        if (keep || ::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            result = std::move(next);
            continue;
        }
        if (++links > kMaxLinks)
            return std::unexpected("too many levels of symbolic links");
        std::error_code ec;
        auto target = fs::read_symlink(next, ec);
        if (ec)
            return std::unexpected(ec.message());
        if (target.is_absolute())
            result = "/";
        auto parts = components(target);
        queue.insert(queue.begin(), parts.begin(), parts.end());
    }
    return lexically_normal(result);
}

FsScope::FsScope(const BaseDirs& dirs, const Scope& scope)
{
    for (const auto& v : scope.allow)
        if (v.key == "path")
            add(m_allow, dirs, v.pattern);
    for (const auto& v : scope.deny)
        if (v.key == "path")
            add(m_deny, dirs, v.pattern);
}

void FsScope::add(std::vector<Entry>& list, const BaseDirs& dirs, const std::string& pattern)
{
    fs::path base;
    std::string_view rest = pattern;
    if (rest.starts_with('$')) {
        auto slash = rest.find('/');
        auto var = rest.substr(0, slash);
        auto dir = dirs.variable(var);
        if (!dir)
            return;
        base = lexically_normal(*dir);
        rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash);
    } else if (rest.starts_with('/')) {
        base = "/";
    } else {
        return;
    }
    Entry e {.base = base, .real_base = resolve_real(base, Follow::Yes).value_or(base), .tail = {}};
    for (const auto& c : fs::path(std::string(rest)))
        if (auto s = c.string(); !s.empty() && s != "/" && s != ".")
            e.tail.push_back(std::move(s));
    list.push_back(std::move(e));
}

void FsScope::allow_directory(const fs::path& dir, bool recursive)
{
    if (!dir.is_absolute())
        return;
    auto base = lexically_normal(dir);
    // The folder goes into the base, which is compared literally, so a "*" in its name is no
    // wildcard. Links are resolved before the lock is taken.
    Entry self {.base = base, .real_base = resolve_real(base, Follow::Yes).value_or(base), .tail = {}};
    Entry below = self;
    below.tail = {recursive ? "**" : "*"};
    std::unique_lock lock(m_mutex);
    m_allow.push_back(std::move(self));
    m_allow.push_back(std::move(below));
}

std::expected<fs::path, std::string> FsScope::check(std::string_view text, Follow follow) const
{
    // A path the system would not take is refused before it is resolved component by component.
    if (text.find('\0') != std::string_view::npos || text.size() >= PATH_MAX)
        return std::unexpected(forbidden(text));
    fs::path path {std::string(text)};
    if (!path.is_absolute())
        return std::unexpected(forbidden(text));
    auto lexical = lexically_normal(path);
    auto real = resolve_real(lexical, follow);
    if (!real)
        return std::unexpected(forbidden(text));
    std::shared_lock lock(m_mutex);
    // Allowing looks at the real path alone, so a link inside an allowed folder that leads
    // elsewhere is refused unless its target is allowed too.
    if (match_any(m_deny, lexical) || match_any(m_deny, *real) || !match_any(m_allow, *real))
        return std::unexpected(forbidden(text));
    return *real;
}

bool FsScope::holds_denied(const fs::path& dir) const
{
    std::shared_lock lock(m_mutex);
    for (const auto& e : m_deny) {
        for (const auto* base : {&e.base, &e.real_base}) {
            fs::path root = *base;
            // Extends the base by the literal names before the first wildcard: {"b", "*.key"}
            // gives base/b.
            for (const auto& c : e.tail) {
                if (c.find('*') != std::string::npos)
                    break;
                root /= c;
            }
            if (base::is_under(root.native(), dir.native()))
                return true;
        }
    }
    return false;
}

}
