/*
 * Pins how a path splits into parts and how the prefix and equality checks compare those parts.
 * The splitter's views are copied into strings first, so they can be compared with literal lists.
 * Paths are plain text here: the cases need no files on disk, and ".." stays an ordinary part.
 */
#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_lib::base {
namespace {

std::vector<std::string> texts(const std::vector<std::string_view>& parts)
{
    return {parts.begin(), parts.end()};
}

TEST(PathParts, RootEmptyAndDotParts)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(path_parts("/a//b/")), (V {"/", "a", "b"}));
    EXPECT_EQ(texts(path_parts("/a/./b/.")), (V {"/", "a", "b"}));
    EXPECT_EQ(texts(path_parts("./a/./b")), (V {".", "a", "b"})); // a leading "." of a relative path stays
    EXPECT_EQ(texts(path_parts("a/../b")), (V {"a", "..", "b"}));
    EXPECT_EQ(texts(path_parts("///")), (V {"/"}));
    EXPECT_EQ(texts(path_parts("")), V {});
    // Names leave out the root and a leading ".", which path_parts keeps, but ".." still counts as
    // one.
    EXPECT_EQ(texts(path_names("/a/./../b")), (V {"a", "..", "b"}));
    EXPECT_EQ(texts(path_names("./a")), (V {"a"}));
}

TEST(PathParts, UnderComparesWholeParts)
{
    EXPECT_TRUE(is_under("/a/b/c", "/a/b"));
    EXPECT_TRUE(is_under("/a/b", "/a/b/"));
    EXPECT_FALSE(is_under("/a/bc", "/a/b"));
    EXPECT_TRUE(is_under("/a/./b", "/a/b"));
    EXPECT_FALSE(is_under("/a", "/a/b"));
    EXPECT_TRUE(is_under("/anything", "/"));
    EXPECT_FALSE(is_under("relative/a", "/"));
    EXPECT_FALSE(is_under("/a/../b", "/a/b")); // ".." is a name here, not folded
    // The empty path has no parts, so it is a prefix of any path, even a relative one.
    EXPECT_TRUE(is_under("x", ""));
}

TEST(PathParts, SamePartsIgnoresDoubledAndTrailingSlashes)
{
    EXPECT_TRUE(same_parts("/a//b/", "/a/b"));
    EXPECT_TRUE(same_parts("/a/./b", "/a/b"));
    EXPECT_FALSE(same_parts("/a/b", "/a/b/c"));
    EXPECT_FALSE(same_parts("/a", "a"));
    EXPECT_FALSE(same_parts("./a", "a"));
}

}
}
