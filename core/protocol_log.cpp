/*
 * Adds buffers to the log's bounded queue and fetches them by absolute index. An invalid buffer,
 * or a queue that refuses the add, gives -1.
 */
#include "core/protocol_log.h"

int32_t cProtocolLog::AddBuffer(const sProtocolBuffer& buffer)
{
    uint32_t index = 0;
    if (!buffer.IsValid() || !mQueue.AddElement(buffer, &index)) {
        return -1;
    }
    return static_cast<int32_t>(index);
}

sProtocolBuffer cProtocolLog::GetBuffer(uint32_t index)
{
    sProtocolBuffer entry;
    // The queue's answer is ignored, so an index not held leaves the default, invalid handle.
    mQueue.GetElement(index, entry);
    return entry;
}
