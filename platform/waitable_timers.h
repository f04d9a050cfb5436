// Waitable timers: unnamed, one-shot.
//
// Setting a timer makes it not signalled and arms it; at its due time it
// becomes signalled and stays so until a wait consumes it (auto-reset) or
// it is set again. A due time that has passed signals at once.
//
// Due times are in Windows file-time units (100 ns):
//   negative  relative to now, measured on the monotonic clock, so changes
//             of the wall clock do not move it
//   0 or more an absolute system time (system_time.h); it follows the wall
//             clock: when the clock is set forward past it the timer
//             signals at once, when it is set back the timer waits longer
//
// Cancelling disarms the timer and leaves its signalled state as it is.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform {

Handle createWaitableTimer(bool manualReset);
bool setWaitableTimer(Handle timer, int64_t dueTime);
bool cancelWaitableTimer(Handle timer);

}  // namespace platform
