/*
 * Matches a whole text against a "*" pattern, without recursion or allocation.
 */
#include "framework/acl/glob.hpp"

namespace app_lib::framework::acl {

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Iterative match with one backtrack point: the last "*" seen.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The last "*" takes one more character: "*ab" on "aab" fails at index 1, then matches
            // "ab" from there.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing "*" may match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}
