/*
 * Implements the queue notifier. The public constructor starts a fresh bound-request cell at 0.
 * Clone uses the private constructor, so every clone shares the same weak queue and the same cell,
 * and BindRequest on any one of them filters reports for all. Notify checks the status range, the
 * binding and the queue's liveness before posting.
 */
#include "core/protocol_notification.h"

#include <new>

cProtocolQueueNotification::cProtocolQueueNotification(
    const std::shared_ptr<cRequestNotificationQueue>& queue)
    : mpQueue(queue), mpBoundRequest(std::make_shared<std::atomic<uint32_t>>(0))
{}

cProtocolQueueNotification::cProtocolQueueNotification(
    std::weak_ptr<cRequestNotificationQueue> queue,
    std::shared_ptr<std::atomic<uint32_t>> boundRequest)
    : mpQueue(std::move(queue)), mpBoundRequest(std::move(boundRequest))
{}

cProtocolNotification* cProtocolQueueNotification::Clone() const
{
    // Nothrow allocation gives null on failure, as Clone's contract allows.
    return new (std::nothrow) cProtocolQueueNotification(mpQueue, mpBoundRequest);
}

void cProtocolQueueNotification::Notify(int32_t status, uint32_t requestID, int32_t data)
{
    if (status < eProtocolRequestFailed || status > eProtocolRequestAuxChunkWritten) {
        return;
    }
    const uint32_t bound = mpBoundRequest->load();
    if (bound != 0 && bound != requestID) {
        return;
    }
    // Locking holds the queue alive until AddElement returns, even if its owner lets go meanwhile.
    const std::shared_ptr<cRequestNotificationQueue> queue = mpQueue.lock();
    if (!queue || !queue->IsAlive()) {
        return;
    }
    queue->AddElement(sRequestNotification{status, requestID, data});
}

void cProtocolQueueNotification::BindRequest(uint32_t requestID)
{
    mpBoundRequest->store(requestID);
}
