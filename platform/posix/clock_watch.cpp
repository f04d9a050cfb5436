// The watch through which every wait of a thread notices a setting of the
// wall clock: a wall-clock timerfd with TFD_TIMER_CANCEL_ON_SET, which the
// kernel cancels, and so makes readable, whenever the clock is set. Waits on
// absolute timers then judge them again (waits.cpp).
#include <sys/timerfd.h>
#include <unistd.h>

#include <ctime>
#include <limits>
#include <optional>

#include "platform/posix/kernel_objects.h"
#include "platform/system_time.h"

namespace platform::detail {

namespace {

// How far ahead of the wall clock's reading the watch is armed. It is there
// only to be cancelled; when its moment comes instead, it is armed again
// from the clock's reading then, so it goes off once a day at most,
// wherever the clock stands. A fixed moment would be reached one day, or a
// clock set past it would leave it behind, and then every arming would go
// off at once and every wait would spin.
constexpr int64_t kClockWatchSpan = 24 * 60 * 60;  // seconds

}  // namespace

void ThreadContext::armClockWatch() const
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    armClockWatch(now.tv_sec);
}

int64_t ThreadContext::armClockWatch(int64_t wallSeconds) const
{
    // The kernel takes no moment before 1970 and holds none past the end
    // of its own range, where it stops counting: either edge is as far as
    // the moment can go.
    constexpr int64_t kLastSecond = std::numeric_limits<time_t>::max();
    const int64_t from = wallSeconds < 0 ? 0 : wallSeconds;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(
        from > kLastSecond - kClockWatchSpan ? kLastSecond : from + kClockWatchSpan);
    timerfd_settime(clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
    return when.it_value.tv_sec;
}

void ThreadContext::rearmClockWatch()
{
    // The read takes the report (ECANCELED after a setting), so the watch
    // is quiet again even when the arming below fails.
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t count = read(clockFd, &expirations, sizeof expirations);
    ++clockWatchFirings;
    armClockWatch();
}

}  // namespace platform::detail

namespace platform {

std::optional<int64_t> armClockWatchAsIfAt(int64_t wallSeconds)
{
    const auto context = detail::currentThreadContext();
    if (!context) {
        return std::nullopt;
    }
    return context->armClockWatch(wallSeconds);
}

uint64_t clockWatchFirings()
{
    const auto context = detail::currentThreadContext();
    return context ? context->clockWatchFirings : 0;
}

}  // namespace platform
