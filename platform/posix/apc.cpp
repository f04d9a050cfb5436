/*
 * Queues a call for a thread, known by its handle; false when the handle names no thread or the
 * thread does not take the call.
 */
#include "platform/apc.h"

#include "platform/posix/thread_object.h"

namespace platform {

bool queueCall(Handle thread, std::function<void()> call)
{
    const auto object =
        detail::lookupHandleOf<detail::ThreadObject>(thread, detail::ObjectKind::Thread);
    return object && object->queue(std::move(call));
}

}  // namespace platform
