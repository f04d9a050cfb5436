// A layer mutex held for one scope, when it can be had within a time.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "platform/mutexes.h"
#include "platform/waits.h"

class cMutexHold {
public:
    // Waits for the mutex up to `milliseconds`. A mutex whose owner ended
    // while holding it is taken as well: the owner's state is ours to
    // put right, and refusing it for good would lock every caller out.
    cMutexHold(platform::Handle mutex, uint32_t milliseconds) : mMutex(mutex)
    {
        const platform::WaitStatus status = platform::waitForObject(mutex, milliseconds).status;
        mbHeld =
            status == platform::WaitStatus::Signalled || status == platform::WaitStatus::Abandoned;
    }
    ~cMutexHold()
    {
        if (mbHeld) {
            platform::releaseMutex(mMutex);
        }
    }
    cMutexHold(const cMutexHold&) = delete;
    cMutexHold& operator=(const cMutexHold&) = delete;

    bool Held() const { return mbHeld; }

private:
    const platform::Handle mMutex;
    bool mbHeld = false;
};
