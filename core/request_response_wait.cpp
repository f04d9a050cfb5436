/*
 * Waits on a request's notification queue until the request ends, the optional stop handle is
 * signalled, or a wait fails or times out, and returns a core error code. The caller's response is
 * filled from the log on success and emptied when the request fails or gets no response. `next`
 * persists across wakes, so each queued notification is read only once, however many arrive before
 * the thread wakes.
 */
#include "core/request_response_wait.h"

#include <array>
#include <span>

#include "core/core_error.h"
#include "platform/waits.h"

namespace core {

int32_t AwaitRequestResponse(cRequestNotificationQueue& queue, cProtocolLog& log,
                             sProtocolBuffer& response, platform::Handle stop)
{
    const std::array<platform::Handle, 2> handles{queue.GetEvent(), stop};
    // A null stop handle is left out of the wait.
    const size_t waited = stop ? 2 : 1;
    int32_t error = eCoreErrorNone;
    uint32_t next = 0;
    bool sent = false;
    for (;;) {
        const platform::WaitResult wait = platform::waitForObjects(
            std::span(handles.data(), waited), kRequestNotificationWait, false);
        if (wait.status == platform::WaitStatus::Signalled && wait.index == 1) {
            return eCoreErrorGeneral;
        }
        if (wait.status == platform::WaitStatus::Timeout ||
            wait.status == platform::WaitStatus::Abandoned) {
            // The timeout reports which phase stalled: no Sent notification yet means the request
            // itself timed out.
            return sent ? eCoreErrorResponseTimedOut : eCoreErrorRequestTimedOut;
        }
        if (wait.status != platform::WaitStatus::Signalled) {
            // A wait that fails fails again at once: waiting on would spin
            // the caller's thread.
            return eCoreErrorGeneral;
        }
        const uint32_t count = queue.GetCount();
        bool finished = false;
        // Every new entry is read, even after a final one, so a later final status overwrites both
        // error and response.
        for (; next < count; ++next) {
            sRequestNotification notification;
            if (!queue.GetElement(next, notification)) {
                return eCoreErrorGeneral;
            }
            switch (notification.status) {
            case eProtocolRequestFailed:
                error = eCoreErrorRequestFailed;
                response = sProtocolBuffer();
                finished = true;
                break;
            case eProtocolRequestSent:
                sent = true;
                break;
            case eProtocolRequestNoResponse:
                error = eCoreErrorNoResponse;
                response = sProtocolBuffer();
                finished = true;
                break;
            case eProtocolRequestResponseReceived:
                error = eCoreErrorNone;
                // A negative log index ends the wait without error but with an empty response.
                response = notification.data < 0
                               ? sProtocolBuffer()
                               : log.GetBuffer(static_cast<uint32_t>(notification.data));
                finished = true;
                break;
            default:
                break;
            }
        }
        if (finished) {
            return error;
        }
    }
}

}  // namespace core
