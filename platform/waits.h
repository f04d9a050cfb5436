// Waiting on objects: events, mutexes, waitable timers and threads.
//
// A wait on several objects ends when any one of them is signalled (there
// is no wait for all). When several are, the one with the lowest index
// wins, and that decision and the object's consumption are one step: a
// satisfied wait resets an auto-reset event or timer and acquires a mutex,
// so no other thread can take the same signal. Objects are judged first: an
// alertable wait whose object is already signalled returns it and leaves
// the queued calls for the next alertable wait.
//
// Outcomes:
//   Signalled     object `index` satisfied the wait
//   Abandoned     object `index` is a mutex whose owner thread ended while
//                 owning it; the waiter now owns it
//   IoCompletion  the wait was alertable and ran queued calls (apc.h) and
//                 device completions (devices.h); no object was consumed
//   Timeout       the time-out passed first
//   Failed        an invalid or closed handle (EBADF), a handle that cannot
//                 be waited on or too many handles (EINVAL), or a system
//                 failure; the reason is in lastError()
//
// The named event (named_event.h) can be waited on only alone and not
// alertably; it exists for other processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/handles.h"

namespace platform {

inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;
inline constexpr size_t kMaximumWaitObjects = 64;

enum class WaitStatus { Signalled, Abandoned, IoCompletion, Timeout, Failed };

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    size_t index = 0;  // the object, for Signalled and Abandoned
};

WaitResult waitForObjects(std::span<const Handle> handles, uint32_t timeoutMilliseconds,
                          bool alertable);
WaitResult waitForObject(Handle handle, uint32_t timeoutMilliseconds, bool alertable = false);

// Sleeps until the time-out, or, when alertable, until queued calls or
// device completions have run: then IoCompletion, else Timeout.
WaitStatus sleepAlertable(uint32_t timeoutMilliseconds);

}  // namespace platform
