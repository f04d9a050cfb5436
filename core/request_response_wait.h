// How a blocking request learns what became of it: it reads the
// notifications its server posts into the request's own queue.
#pragma once

#include <cstdint>

#include "core/protocol_log.h"
#include "core/protocol_notification.h"
#include "core/shared_buffer.h"
#include "platform/handles.h"

namespace core {

// Each wait for the server's next news.
inline constexpr uint32_t kRequestNotificationWait = 2000;  // ms

// Reads the queue from its first notification until a final one (failed,
// no response, response received) and answers the error the request ends
// with (core_error.h): 0 with `response` a share of the log's entry that
// the response notification names (invalid when the log no longer holds
// it), 12 failed, 13 no response, 14 or 15 for a wait that passed without
// news before or after the request was sent, 2 for a notification dropped
// before it was read. Several notifications may have set the event once;
// a later final one among them has the last word.
//
// A wait that fails (the queue has no event) ends the request with 2: it
// would fail again at once, and waiting on would spin the caller's thread.
//
// `stop`, when given, is an event the caller's owner sets to end its
// thread: once it is signalled the request ends with 2 at the next wait,
// so that no request keeps a stopping thread for its 2000 ms.
int32_t AwaitRequestResponse(cRequestNotificationQueue& queue, cProtocolLog& log,
                             sProtocolBuffer& response,
                             platform::Handle stop = platform::kNullHandle);

}  // namespace core
