// A bounded first-in first-out queue under its own lock, whose elements
// are addressed by a running absolute index: the element added k-th since
// construction or the last Clear has index k, and the elements held are
// those in [count - held, count). When full, adding drops the oldest.
//
// A signalling queue sets its auto-reset event on every add. A waiter that
// wakes must read every element from its own next index up to GetCount(),
// because several adds may have set the event only once.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/critical_section.h"
#include "platform/events.h"
#include "platform/handles.h"

inline constexpr uint32_t kSyncQueueTag = 0x1799a2bc;

template <class T>
class cSyncQueue {
public:
    // A capacity of 0 holds without bound.
    cSyncQueue(uint32_t capacity, bool signalling)
        : mEvent(signalling ? platform::createEvent(false, false) : platform::kNullHandle),
          mbSignal(signalling), mCapacity(capacity)
    {}

    ~cSyncQueue()
    {
        if (mTag == kSyncQueueTag) {
            std::lock_guard guard(mLock);
            mElements.clear();
            mCount = 0;
        }
        if (mEvent) {
            platform::closeHandle(mEvent);
        }
        mTag = 0;
    }

    cSyncQueue(const cSyncQueue&) = delete;
    cSyncQueue& operator=(const cSyncQueue&) = delete;

    // False when the queue is no longer alive; `index` receives the new
    // element's absolute index.
    bool AddElement(const T& element, uint32_t* index = nullptr)
    {
        if (mTag != kSyncQueueTag) {
            return false;
        }
        std::lock_guard guard(mLock);
        if (mCapacity != 0 && mElements.size() >= mCapacity) {
            mElements.pop_front();
        }
        mElements.push_back(element);
        if (index != nullptr) {
            *index = mCount;
        }
        ++mCount;
        if (mbSignal) {
            platform::setEvent(mEvent);
        }
        return true;
    }

    // Copies (for handles: shares) the element of that absolute index; false
    // and `out` untouched when it was dropped already or not yet added.
    bool GetElement(uint32_t index, T& out)
    {
        if (mTag != kSyncQueueTag) {
            return false;
        }
        std::lock_guard guard(mLock);
        const auto held = static_cast<uint32_t>(mElements.size());
        const uint32_t first = mCount - held;
        if (index < first || index - first >= held) {
            return false;
        }
        out = mElements[index - first];
        return true;
    }

    uint32_t GetCount()
    {
        if (mTag != kSyncQueueTag) {
            return 0;
        }
        std::lock_guard guard(mLock);
        return mCount;
    }

    void Clear()
    {
        if (mTag != kSyncQueueTag) {
            return;
        }
        std::lock_guard guard(mLock);
        mElements.clear();
        mCount = 0;
    }

    // The event waiters wait on; the null handle for a queue that does not
    // signal (or whose event could not be made).
    platform::Handle GetEvent() const { return mEvent; }

    bool IsAlive() const { return mTag == kSyncQueueTag; }

private:
    uint32_t mTag = kSyncQueueTag;
    platform::CriticalSection mLock{5000};
    const platform::Handle mEvent;
    const bool mbSignal;
    const uint32_t mCapacity;
    uint32_t mCount = 0;
    std::deque<T> mElements;
};
