/*
 * Checks that isForkedChild is false in the loading process, true in a child made by fork, which
 * reports it through its exit code, and still false afterwards.
 */
#include "platform/forked_child.h"

#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "testing/child_exit.h"

namespace platform {
namespace {

TEST(ForkedChildTest, OnlyAProcessForkedFromTheLoadingOneIsAForkedChild)
{
    EXPECT_FALSE(isForkedChild());
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(isForkedChild() ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(test_support::awaitChildExit(pid, std::chrono::milliseconds(10000)), 0);
    EXPECT_FALSE(isForkedChild());
}

}  // namespace
}  // namespace platform
