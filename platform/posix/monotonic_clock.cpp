/*
 * Reads CLOCK_MONOTONIC as nanoseconds and turns deadlines into rounded-up millisecond time-outs.
 */
#include "platform/posix/monotonic_clock.h"

#include <ctime>

namespace platform::detail {

int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t millisecondsUntil(int64_t deadline)
{
    const int64_t left = deadline - monotonicNanoseconds();
    if (left <= 0) {
        return 0;
    }
    // Ceiling division: 1,500,001 ns left gives 1 + 1 = 2 ms, so the wait never ends before the
    // deadline.
    return left / kNanosecondsPerMillisecond + (left % kNanosecondsPerMillisecond != 0 ? 1 : 0);
}

}  // namespace platform::detail
