/*
 * Checks that lastError returns what setLastError stored and that the value is per thread: a new
 * thread starts at 0, and its own change leaves the calling thread's 13 in place.
 */
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/watchdog.h"

namespace platform {
namespace {

TEST(LastErrorTest, KeepsTheValueSet)
{
    setLastError(kErrorFileNotFound);
    EXPECT_EQ(lastError(), 2u);
    setLastError(0);
    EXPECT_EQ(lastError(), 0u);
}

TEST(LastErrorTest, EachThreadHasItsOwn)
{
    setLastError(13);
    uint32_t seenOnOtherThread = 99;
    std::thread other([&] {
        seenOnOtherThread = lastError();
        setLastError(5);
    });
    test_support::joinWithin(other, "the other thread");
    EXPECT_EQ(seenOnOtherThread, 0u);
    EXPECT_EQ(lastError(), 13u);
}

}  // namespace
}  // namespace platform
