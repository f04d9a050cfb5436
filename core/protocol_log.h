// A protocol server's log: the last 512 messages it sent or received,
// addressed by an absolute index that keeps growing (see cSyncQueue).
// Entries share the messages' blocks; nothing is copied.
#pragma once

#include <cstdint>

#include "core/shared_buffer.h"
#include "core/sync_queue.h"

inline constexpr uint32_t kProtocolLogCapacity = 512;

class cProtocolLog {
public:
    cProtocolLog() : mQueue(kProtocolLogCapacity, false) {}
    virtual ~cProtocolLog() { Clear(); }
    cProtocolLog(const cProtocolLog&) = delete;
    cProtocolLog& operator=(const cProtocolLog&) = delete;

    // The new entry's absolute index; -1 for an invalid buffer.
    virtual int32_t AddBuffer(const sProtocolBuffer& buffer);
    // A share of the entry, or an empty invalid handle when the index is
    // not held (dropped already or not yet added).
    virtual sProtocolBuffer GetBuffer(uint32_t index);
    // The index the next entry gets.
    virtual uint32_t GetCount() { return mQueue.GetCount(); }
    // Releases every entry; indexes start again at 0.
    virtual void Clear() { mQueue.Clear(); }

private:
    cSyncQueue<sProtocolBuffer> mQueue;
};
