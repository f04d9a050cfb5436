/*
 * Tests sSharedBuffer blocks and the sProtocolBuffer handles that share them. A block is valid
 * only when its size is from 1 to kMaxSharedBufferSize and data is given; otherwise it reports
 * size 0 but keeps its type. Handles on a valid block count references, so the block is destroyed
 * when the last handle goes. A handle on an invalid block takes no count, so its creator must
 * still Release it. WatchedBuffer counts destructions so that each test can see exactly when one
 * happens.
 */
#include "core/shared_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/watchdog.h"

namespace {

// A block that tells when it is destroyed.
class WatchedBuffer : public sSharedBuffer {
public:
    // Even size 0 gets data from the shared source, so such a block is invalid by its size alone.
    WatchedBuffer(uint32_t size, std::atomic<int>& destroyed)
        : sSharedBuffer(11, size, bytes(size)), destroyed_(destroyed)
    {}
    ~WatchedBuffer() override { ++destroyed_; }

private:
    static const uint8_t* bytes(uint32_t size)
    {
        // One byte longer than the largest block, so that every size up to one past the limit has
        // data behind it.
        static const std::vector<uint8_t> source(kMaxSharedBufferSize + 1, 0x5A);
        return size <= source.size() ? source.data() : nullptr;
    }
    // The counter belongs to the test and must outlive the block.
    std::atomic<int>& destroyed_;
};

TEST(SharedBufferTest, IsValidWithOneTo16640Bytes)
{
    const std::vector<uint8_t> source(kMaxSharedBufferSize + 1, 7);
    struct Case {
        uint32_t size;
        const uint8_t* data;
        bool valid;
    };
    const Case cases[] = {
        {1, source.data(), true},
        {kMaxSharedBufferSize, source.data(), true},
        {kMaxSharedBufferSize + 1, source.data(), false},
        {0, source.data(), false},
        {10, nullptr, false},
    };
    for (const Case& test : cases) {
        auto* buffer = new sSharedBuffer(14, test.size, test.data);
        EXPECT_EQ(buffer->IsValid(), test.valid) << test.size;
        EXPECT_EQ(buffer->Type(), 14);
        EXPECT_EQ(buffer->Size(), test.valid ? test.size : 0u);
        buffer->Release();
    }
}

TEST(SharedBufferTest, AttachTakesTheBlockOnlyWhenItFits)
{
    auto block = std::make_unique<uint8_t[]>(4);
    // When the size fits, Attach takes ownership by emptying the caller's unique_ptr. Over the
    // limit, the block stays with the caller and the returned block is invalid but still needs
    // Release.
    sSharedBuffer* taken = sSharedBuffer::Attach(4, block, 10);
    EXPECT_FALSE(block);
    EXPECT_TRUE(taken->IsValid());
    taken->Release();

    auto big = std::make_unique<uint8_t[]>(kMaxSharedBufferSize + 1);
    sSharedBuffer* refused = sSharedBuffer::Attach(kMaxSharedBufferSize + 1, big, 10);
    EXPECT_TRUE(big) << "the block stays the caller's";
    EXPECT_FALSE(refused->IsValid());
    refused->Release();
}

TEST(SharedBufferTest, AHandleOnAnInvalidBlockIsInvalidAndLeavesItsCount)
{
    std::atomic<int> destroyed{0};
    auto* empty = new WatchedBuffer(0, destroyed);
    {
        // The handle takes no count on an invalid block, so destroying the handle must not free
        // the block; the Release below does that.
        const sProtocolBuffer handle(empty);
        EXPECT_FALSE(handle.IsValid());
        EXPECT_EQ(handle.GetType(), -1);
        EXPECT_EQ(handle.GetSize(), 0u);
        EXPECT_EQ(handle.GetData(), nullptr);
        EXPECT_EQ(empty->RefCount(), 0u);
    }
    EXPECT_EQ(destroyed, 0) << "neither shared nor freed";
    empty->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(SharedBufferTest, TheBlockSurvivesUntilItsLastHandleGoes)
{
    std::atomic<int> destroyed{0};
    auto* block = new WatchedBuffer(8, destroyed);
    auto first = std::make_unique<sProtocolBuffer>(block);
    sProtocolBuffer second(*first);
    EXPECT_EQ(block->RefCount(), 2u);
    // Both handles share one block, so they report the same nonzero timestamp.
    EXPECT_EQ(second.GetTimestamp(), first->GetTimestamp());
    EXPECT_NE(second.GetTimestamp(), 0u);
    first.reset();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(second.GetSize(), 8u);
    second = sProtocolBuffer();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(second.IsValid());
}

TEST(SharedBufferTest, AssigningTheSameBlockKeepsItsCount)
{
    std::atomic<int> destroyed{0};
    auto* block = new WatchedBuffer(8, destroyed);
    sProtocolBuffer first(block);
    sProtocolBuffer second(block);
    EXPECT_EQ(block->RefCount(), 2u);
    // Self-assignment through an alias, and assignment from another handle on the same block, must
    // each leave the count at 2 rather than release first and free the block.
    sProtocolBuffer& alias = first;
    first = alias;
    EXPECT_EQ(block->RefCount(), 2u);
    first = second;
    EXPECT_EQ(block->RefCount(), 2u);
    EXPECT_TRUE(first.IsValid());
}

TEST(SharedBufferTest, AssigningAnotherBlockReleasesTheOldOne)
{
    std::atomic<int> destroyed{0};
    sProtocolBuffer first(new WatchedBuffer(8, destroyed));
    sProtocolBuffer second(new WatchedBuffer(9, destroyed));
    // The size-8 block loses its only count and is destroyed, and first now shares the size-9
    // block.
    first = second;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(first.GetSize(), 9u);
}

TEST(SharedBufferTest, CountsStayExactWhenThreadsShareOneBlock)
{
    std::atomic<int> destroyed{0};
    auto* block = new WatchedBuffer(8, destroyed);
    {
        const sProtocolBuffer origin(block);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 4; ++thread) {
            // Four threads copy-construct and copy-assign 2000 times each. A lost update to the
            // count would leave it different from 1 or destroy the block early.
            threads.emplace_back([&origin] {
                for (int round = 0; round < 2000; ++round) {
                    sProtocolBuffer copy(origin);
                    sProtocolBuffer other;
                    other = copy;
                }
            });
        }
        for (std::thread& thread : threads) {
            test_support::joinWithin(thread, "a thread copying the block");
        }
        EXPECT_EQ(block->RefCount(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
