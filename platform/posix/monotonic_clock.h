// Due times and deadlines of waits, on the monotonic clock at its own
// resolution. Only the last step, the time-out handed to the system's wait,
// is in whole milliseconds, and it is rounded up: a wait or a timer that
// counted in truncated milliseconds could end up to a millisecond before
// its time.
#pragma once

#include <cstdint>

namespace platform::detail {

int64_t monotonicNanoseconds();

// Milliseconds from now until `deadline` (monotonic nanoseconds), rounded
// up; 0 once it has passed.
int64_t millisecondsUntil(int64_t deadline);

inline constexpr int64_t kNanosecondsPerMillisecond = 1000000;

}  // namespace platform::detail
