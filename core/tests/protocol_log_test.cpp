/*
 * Tests for cProtocolLog, which numbers each accepted buffer by the running count of adds and
 * keeps only the newest 512. Older indices read back as an invalid buffer with a zero timestamp.
 * Invalid buffers are refused with -1. Clear restarts both the count and the numbering. A logged
 * block stays alive through the log's own share of it.
 */
#include "core/protocol_log.h"

#include <gtest/gtest.h>

namespace {

// Builds a one-byte block holding marker, so each entry can be told apart by its first byte.
sProtocolBuffer entry(uint8_t marker)
{
    const uint8_t bytes[] = {marker};
    return sProtocolBuffer(new sSharedBuffer(10, 1, bytes));
}

TEST(ProtocolLogTest, TheFirstEntryGetsIndexZero)
{
    cProtocolLog log;
    EXPECT_EQ(log.AddBuffer(entry(1)), 0);
    EXPECT_EQ(log.GetCount(), 1u);
}

TEST(ProtocolLogTest, The513thEntryPushesOutTheFirst)
{
    cProtocolLog log;
    for (uint32_t n = 0; n < 513; ++n) {
        // The returned index keeps counting past 512: the 513th add gets 512, not a reused slot.
        EXPECT_EQ(log.AddBuffer(entry(static_cast<uint8_t>(n))), static_cast<int32_t>(n));
    }
    EXPECT_EQ(log.GetCount(), 513u);
    const sProtocolBuffer dropped = log.GetBuffer(0);
    EXPECT_FALSE(dropped.IsValid());
    EXPECT_EQ(dropped.GetTimestamp(), 0u);
    ASSERT_TRUE(log.GetBuffer(1).IsValid());
    EXPECT_EQ(log.GetBuffer(1).GetData()[0], 1);
    ASSERT_TRUE(log.GetBuffer(512).IsValid());
    EXPECT_EQ(log.GetBuffer(512).GetData()[0], 0);  // 512 as a byte
    EXPECT_FALSE(log.GetBuffer(513).IsValid());
}

TEST(ProtocolLogTest, AnInvalidBufferIsRefused)
{
    cProtocolLog log;
    EXPECT_EQ(log.AddBuffer(sProtocolBuffer()), -1);
    EXPECT_EQ(log.GetCount(), 0u);
}

TEST(ProtocolLogTest, ClearStartsTheIndexesAgain)
{
    cProtocolLog log;
    log.AddBuffer(entry(1));
    log.AddBuffer(entry(2));
    log.Clear();
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_FALSE(log.GetBuffer(0).IsValid());
    EXPECT_EQ(log.AddBuffer(entry(3)), 0);
}

TEST(ProtocolLogTest, ALoggedBlockOutlivesItsOtherHolders)
{
    cProtocolLog log;
    {
        const sProtocolBuffer message = entry(42);
        log.AddBuffer(message);
        // Two holders: the local message and the copy the log keeps.
        EXPECT_EQ(message.GetSharedBuffer()->RefCount(), 2u);
    }
    const sProtocolBuffer again = log.GetBuffer(0);
    ASSERT_TRUE(again.IsValid());
    EXPECT_EQ(again.GetData()[0], 42);
    // The log's share plus again make two, with message already gone.
    EXPECT_EQ(again.GetSharedBuffer()->RefCount(), 2u);
}

}  // namespace
