/*
 * Tests for sProtocolRequest and cProtocolQueueNotification, which posts request reports into a
 * cRequestNotificationQueue. A request shares its message block on copy but clones its notifier.
 * Clones still post to the same queue and follow a request ID bound later on the original. A
 * notifier holds no ownership of the queue: once the last shared_ptr goes, every report is
 * dropped. The queue keeps the newest twelve notifications under a running index. When made with
 * an event, it sets that event once however many adds come before a wait.
 */
#include "core/protocol_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "core/protocol_notification.h"
#include "platform/waits.h"

namespace {

// A seven-byte message used as the payload of every request here.
const uint8_t kMessage[] = {0x00, 0x01, 0x00, 0x22, 0x00, 0x00, 0x00};

// Collects the status of each element still readable, in index order; GetElement fails for dropped
// indices, so those are skipped.
std::vector<int32_t> statusesIn(cRequestNotificationQueue& queue)
{
    std::vector<int32_t> statuses;
    for (uint32_t index = 0; index < queue.GetCount(); ++index) {
        sRequestNotification notification;
        if (queue.GetElement(index, notification)) {
            statuses.push_back(notification.status);
        }
    }
    return statuses;
}

TEST(ProtocolRequestTest, KeepsTheDefaultsAndItsOwnNotifier)
{
    auto queue = std::make_shared<cRequestNotificationQueue>(kRequestNotificationCapacity, true);
    const cProtocolQueueNotification notifier(queue);
    sProtocolRequest request(&notifier, new sSharedBuffer(11, sizeof kMessage, kMessage));
    EXPECT_TRUE(request.IsValid());
    EXPECT_EQ(request.mDelay, 0u);
    EXPECT_EQ(request.mTimeout, 2000u);
    EXPECT_EQ(request.mTransmissions, 1u);
    EXPECT_EQ(request.mInterval, 100u);
    EXPECT_EQ(request.mpAuxData, nullptr);
    EXPECT_EQ(request.mAuxSize, 0u);
    EXPECT_FALSE(request.mbTransmitOnly);
    ASSERT_TRUE(request.mpNotifier);

    request.mTransmissions = 3;
    // The copy shares the message block, checked by equal data pointers, but gets its own notifier
    // clone.
    const sProtocolRequest copy(request);
    EXPECT_EQ(copy.mTransmissions, 3u);
    EXPECT_EQ(copy.GetData(), request.GetData()) << "the message is shared";
    ASSERT_TRUE(copy.mpNotifier);
    EXPECT_NE(copy.mpNotifier.get(), request.mpNotifier.get());
    copy.mpNotifier->Notify(eProtocolRequestSent, 2, 0);
    request.mpNotifier->Notify(eProtocolRequestResponseReceived, 2, 1);
    // Both the clone and the original post to the one queue, in call order, with the status values
    // as given.
    EXPECT_EQ(statusesIn(*queue), (std::vector<int32_t>{1, 3}));
}

TEST(ProtocolRequestTest, ARequestWithoutNotifierOrWithAnInvalidMessage)
{
    // The invalid block is never shared, so it stays the caller's.
    sSharedBuffer* empty = new sSharedBuffer(11, 0, kMessage);
    // With a null notifier mpNotifier stays empty, and an empty block makes the request invalid.
    sProtocolRequest request(nullptr, empty);
    EXPECT_FALSE(request.IsValid());
    EXPECT_FALSE(request.mpNotifier);
    const sProtocolRequest copy(request);
    EXPECT_FALSE(copy.IsValid());
    // The request took no share of the block, so the caller still has to release it.
    empty->Release();
}

TEST(ProtocolNotificationTest, OnlyTheFiveStatusesArePosted)
{
    auto queue = std::make_shared<cRequestNotificationQueue>(kRequestNotificationCapacity, true);
    cProtocolQueueNotification notifier(queue);
    // Only statuses 0 to 4 reach the queue; -1 and 5 are dropped.
    for (int32_t status : {-1, 0, 1, 2, 3, 4, 5}) {
        notifier.Notify(status, 9, 0);
    }
    EXPECT_EQ(statusesIn(*queue), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(ProtocolNotificationTest, AReportAfterTheQueueIsGoneIsDropped)
{
    // The queue lives in storage of the test's own, where another queue is
    // made once it is gone: a late report that still found its way to the
    // old queue's place would land in the new one.
    alignas(cRequestNotificationQueue) unsigned char storage[sizeof(cRequestNotificationQueue)];
    auto queue = std::shared_ptr<cRequestNotificationQueue>(
        new (storage) cRequestNotificationQueue(kRequestNotificationCapacity, true),
        [](cRequestNotificationQueue* gone) { gone->~cRequestNotificationQueue(); });
    cProtocolQueueNotification notifier(queue);
    std::unique_ptr<cProtocolNotification> late(notifier.Clone());
    late->Notify(eProtocolRequestSent, 2, 0);
    EXPECT_EQ(statusesIn(*queue), (std::vector<int32_t>{1})) << "the clone posts while it lives";

    const std::weak_ptr<cRequestNotificationQueue> owner = queue;
    queue.reset();
    // A live notifier and its clone do not keep the queue alive.
    ASSERT_TRUE(owner.expired()) << "a notifier kept the queue alive";
    auto* successor = new (storage) cRequestNotificationQueue(kRequestNotificationCapacity, true);
    // Both the clone and the original report after expiry, and neither lands in the successor.
    late->Notify(eProtocolRequestSent, 2, 0);
    notifier.Notify(eProtocolRequestResponseReceived, 2, 1);
    EXPECT_EQ(successor->GetCount(), 0u) << "a late report reached the queue's old place";
    successor->~cRequestNotificationQueue();
}

TEST(ProtocolNotificationTest, ABoundNotifierIgnoresOtherRequests)
{
    auto queue = std::make_shared<cRequestNotificationQueue>(kRequestNotificationCapacity, true);
    cProtocolQueueNotification notifier(queue);
    std::unique_ptr<cProtocolNotification> clone(notifier.Clone());
    // Until BindRequest is called, any request ID is posted.
    clone->Notify(eProtocolRequestSent, 7, 0);  // before the ID is known
    // Binding on the original also binds the clone, so afterwards only reports for ID 7 are
    // posted.
    notifier.BindRequest(7);
    clone->Notify(eProtocolRequestResponseReceived, 6, 0);
    clone->Notify(eProtocolRequestResponseReceived, 7, 4);
    EXPECT_EQ(statusesIn(*queue), (std::vector<int32_t>{1, 3}));
}

TEST(SyncQueueTest, TheThirteenthNotificationDropsTheFirst)
{
    cRequestNotificationQueue queue(kRequestNotificationCapacity, true);
    for (int32_t n = 0; n < 13; ++n) {
        // Every add succeeds even when the queue is full; the oldest element is pushed out
        // instead.
        EXPECT_TRUE(queue.AddElement(sRequestNotification{1, 2, n}));
    }
    // GetCount is the running total of adds, not the number of elements held.
    EXPECT_EQ(queue.GetCount(), 13u);
    sRequestNotification out{9, 9, 9};
    // Index 0 is gone, and a failed read leaves out as it was.
    EXPECT_FALSE(queue.GetElement(0, out));
    EXPECT_EQ(out.data, 9) << "untouched";
    ASSERT_TRUE(queue.GetElement(1, out));
    EXPECT_EQ(out.data, 1);
    ASSERT_TRUE(queue.GetElement(12, out));
    EXPECT_EQ(out.data, 12);
    EXPECT_FALSE(queue.GetElement(13, out));
}

TEST(SyncQueueTest, ClearStartsTheIndexesAgain)
{
    // Made without an event, so GetEvent returns null.
    cRequestNotificationQueue queue(kRequestNotificationCapacity, false);
    queue.AddElement(sRequestNotification{1, 2, 3});
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0u);
    uint32_t index = 99;
    // The optional out-parameter receives the new element's index, which is 0 again after Clear.
    queue.AddElement(sRequestNotification{1, 2, 4}, &index);
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(queue.GetEvent());
}

TEST(SyncQueueTest, SeveralAddsSetTheEventOnce)
{
    cRequestNotificationQueue queue(kRequestNotificationCapacity, true);
    ASSERT_TRUE(queue.GetEvent());
    queue.AddElement(sRequestNotification{});
    queue.AddElement(sRequestNotification{});
    // Two adds leave a single signal: the first zero-time wait consumes it and the second times
    // out.
    EXPECT_EQ(platform::waitForObject(queue.GetEvent(), 0).status, platform::WaitStatus::Signalled);
    EXPECT_EQ(platform::waitForObject(queue.GetEvent(), 0).status, platform::WaitStatus::Timeout);
}

}  // namespace
