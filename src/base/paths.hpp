#pragma once
// Paths compared part by part, as text (no file-system access). Pure; any thread.
//
// The parts of a path: "/" first for an absolute path, then each name in order. Empty parts
// (doubled or trailing "/") are dropped, and so are "." parts, except one that begins a
// relative path; ".." parts are kept as names.

#include <string_view>
#include <vector>

namespace app_lib::base {

[[nodiscard]] std::vector<std::string_view> path_parts(std::string_view path);

// The names below the root: the parts without a leading "/" and without any "." part.
[[nodiscard]] std::vector<std::string_view> path_names(std::string_view path);

// `inner` is `outer` or lies below it: the parts of `outer` begin the parts of `inner`.
// "/a/b" is under "/a" and "/a/", not under "/ab"; "/a/./b" is under "/a/b".
[[nodiscard]] bool is_under(std::string_view inner, std::string_view outer);

// The same parts: "/a//b/" and "/a/./b" name the same path.
[[nodiscard]] bool same_parts(std::string_view a, std::string_view b);

}
