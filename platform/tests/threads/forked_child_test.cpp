#include "platform/forked_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(isForkedChild());
}

}  // namespace
}  // namespace platform
