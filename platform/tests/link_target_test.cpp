/*
 * Checks linkTargetStaysInside against target texts and the depth of the link below the top
 * folder. Absolute and empty targets fail, leading ".." components may number at most the depth,
 * and a ".." after any other component fails even where it would land inside, as "a/../b" at depth
 * 1 shows.
 */
#include "platform/link_target.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct LinkCase {
    const char* target;
    std::size_t depth;
    bool inside;
};

TEST(LinkTargetTest, OnlyRelativeTargetsThatStayBelowTheTop)
{
    const LinkCase cases[] = {
        {"file.txt", 0, true},
        {"sub/file.txt", 0, true},
        {".", 0, true},
        {"./a/./b", 0, true},
        {"../a", 1, true},
        {"../../a", 2, true},
        {"..", 1, true},
        {"", 0, false},
        {"/etc/passwd", 3, false},
        {"/", 0, false},
        {"..", 0, false},
        {"../a", 0, false},
        {"../../a", 1, false},
        {"a/../b", 1, false},
        {"a/../../b", 3, false},
        {"sub//../x", 2, false},
    };
    for (const LinkCase& c : cases) {
        EXPECT_EQ(linkTargetStaysInside(c.target, c.depth), c.inside)
            << '"' << c.target << "\" at depth " << c.depth;
    }
}

}  // namespace
}  // namespace platform
