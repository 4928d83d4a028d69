/*
 * Splits paths into parts with one small cursor, and lists or compares those parts. Every function
 * here steps the same cursor, so they agree on what a part is. The parts are views into the
 * caller's text, which must outlive them.
 */
#include "base/paths.hpp"

namespace app_lib::base {
namespace {

// Walks the parts of a path without copying it.
class Parts {
public:
    explicit Parts(std::string_view path)
        : m_path(path)
        , m_rooted(path.starts_with('/'))
    { }

    // The next part; false at the end.
    bool next(std::string_view& part)
    {
        // The root is handed out once, without moving m_at; the loop then meets the empty piece
        // before the slash and drops it.
        if (m_rooted && m_at == 0 && m_first) {
            m_first = false;
            part = "/";
            return true;
        }
        while (m_at <= m_path.size()) {
            auto end = m_path.find('/', m_at);
            if (end == std::string_view::npos)
                end = m_path.size();
            const auto piece = m_path.substr(m_at, end - m_at);
            const bool leading = m_first;
            m_first = false;
            // After the last piece this lies past the size, so later calls keep answering false.
            m_at = end + 1;
            // "./a" gives "." and "a", but "/./a" gives "/" and "a".
            if (piece.empty() || (piece == "." && (m_rooted || !leading)))
                continue;
            part = piece;
            return true;
        }
        return false;
    }

private:
    std::string_view m_path;
    bool m_rooted;
    bool m_first {true};
    std::size_t m_at {0};
};

}

std::vector<std::string_view> path_parts(std::string_view path)
{
    std::vector<std::string_view> out;
    Parts parts(path);
    for (std::string_view part; parts.next(part);)
        out.push_back(part);
    return out;
}

std::vector<std::string_view> path_names(std::string_view path)
{
    std::vector<std::string_view> out;
    Parts parts(path);
    for (std::string_view part; parts.next(part);)
        if (part != "/" && part != ".")
            out.push_back(part);
    return out;
}

// An empty outer has no parts, so everything is under it. ".." is not resolved: "/a/../b" counts
// as under "/a".
bool is_under(std::string_view inner, std::string_view outer)
{
    Parts a(inner), b(outer);
    for (std::string_view want; b.next(want);) {
        std::string_view have;
        if (!a.next(have) || have != want)
            return false;
    }
    return true;
}

bool same_parts(std::string_view a, std::string_view b)
{
    Parts x(a), y(b);
    for (;;) {
        std::string_view p, q;
        const bool more_x = x.next(p);
        const bool more_y = y.next(q);
        if (more_x != more_y)
            return false;
        if (!more_x)
            return true;
        if (p != q)
            return false;
    }
}

}
