/*
 * Checks handle lifetimes. A closed handle fails every later call with EBADF, and the next object
 * gets a different value. The null handle is never valid, and a ScopedHandle closes its handle
 * when it leaves scope.
 */
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/events.h"
#include "platform/last_error.h"

namespace platform {
namespace {

TEST(HandlesTest, AClosedHandleStaysInvalid)
{
    const Handle event = createEvent(false, false);
    ASSERT_TRUE(event);
    EXPECT_TRUE(closeHandle(event));
    EXPECT_FALSE(closeHandle(event));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EBADF));
    EXPECT_FALSE(setEvent(event));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EBADF));
    // A new object never gets the old value back.
    const Handle next = createEvent(false, false);
    EXPECT_NE(next, event);
    closeHandle(next);
}

TEST(HandlesTest, TheNullHandleIsNeverValid)
{
    EXPECT_FALSE(closeHandle(kNullHandle));
    EXPECT_FALSE(setEvent(kNullHandle));
}

TEST(HandlesTest, AScopedHandleClosesItsHandle)
{
    Handle event;
    {
        ScopedHandle owner(createEvent(true, false));
        event = owner.get();
        EXPECT_TRUE(setEvent(event));
    }
    EXPECT_FALSE(setEvent(event));
}

}  // namespace
}  // namespace platform
