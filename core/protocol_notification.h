// How a protocol server reports what becomes of a request: the notifier
// interface, the statuses, and the notifier that posts into a queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/sync_queue.h"

enum eProtocolRequestStatus : int32_t {
    // data: 0, or 995 when removed while its write was in flight
    eProtocolRequestFailed = 0,
    // data: the request's absolute index in the server's log, -1 when not logged
    eProtocolRequestSent = 1,
    // data: 0 (time-out), 995 (removed while awaited) or the system's error
    eProtocolRequestNoResponse = 2,
    // data: the response's absolute index in the server's log
    eProtocolRequestResponseReceived = 3,
    // data: the bytes of that chunk
    eProtocolRequestAuxChunkWritten = 4,
};

class cProtocolNotification {
public:
    virtual ~cProtocolNotification() = default;
    // A new notifier of the same kind, owned by the caller; null when it
    // cannot be made.
    virtual cProtocolNotification* Clone() const = 0;
    virtual void Notify(int32_t status, uint32_t requestID, int32_t data) = 0;
};

struct sRequestNotification {
    int32_t status = 0;
    uint32_t requestID = 0;
    int32_t data = 0;
};

using cRequestNotificationQueue = cSyncQueue<sRequestNotification>;

// The notification queue's capacity.
inline constexpr uint32_t kRequestNotificationCapacity = 12;

// Posts each report into a queue. It holds the queue only weakly: a report
// made after the queue's owner let it go (a server's late notice for a
// request whose waiter gave up) finds nothing and is dropped, instead of
// writing into freed memory. Once bound to a request, it and all its
// clones drop reports for any other request.
class cProtocolQueueNotification : public cProtocolNotification {
public:
    explicit cProtocolQueueNotification(const std::shared_ptr<cRequestNotificationQueue>& queue);

    cProtocolNotification* Clone() const override;
    // Statuses outside 0..4, a queue that is gone or not alive, and reports
    // for a request other than the bound one are ignored.
    void Notify(int32_t status, uint32_t requestID, int32_t data) override;

    // The request whose reports are wanted, once its ID is known; 0 takes
    // every request's.
    void BindRequest(uint32_t requestID);

private:
    cProtocolQueueNotification(std::weak_ptr<cRequestNotificationQueue> queue,
                               std::shared_ptr<std::atomic<uint32_t>> boundRequest);

    std::weak_ptr<cRequestNotificationQueue> mpQueue;
    // Shared by all clones, which live in the server's copies of the request.
    std::shared_ptr<std::atomic<uint32_t>> mpBoundRequest;
};
