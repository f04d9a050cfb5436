// Asynchronous procedure calls: a call queued to a thread, to run on that
// thread later.
//
// Each thread has one first-in first-out queue, shared with the completions
// of the device operations it issued (devices.h). Queued calls run only
// while that thread is in an alertable wait (waits.h): the wait runs every
// call that was queued when it began to run them, in order, and then
// returns IoCompletion without consuming any object. A non-alertable wait
// never runs them. A call is never run inline by queueCall itself, not even
// when the target is the calling thread.
#pragma once

#include <functional>

#include "platform/handles.h"

namespace platform {

// Queues `call` to the thread. Fails (ESRCH) when the thread has ended, and
// with EBADF or EINVAL when the handle is not a thread's. Calls still
// queued when their thread ends are dropped without running.
bool queueCall(Handle thread, std::function<void()> call);

}  // namespace platform
