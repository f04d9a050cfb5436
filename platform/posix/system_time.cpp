/*
 * Gives the wall clock in 100-nanosecond units counted from kFileTimeOfUnixEpoch, plus an offset
 * any thread may set. Setting the offset wakes every live thread context.
 */
#include "platform/system_time.h"

#include <atomic>
#include <ctime>

#include "platform/posix/kernel_objects.h"

namespace platform {

namespace {
std::atomic<int64_t> gOffset{0};
}  // namespace

uint64_t systemTimeAsFileTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // For example, tv_sec 1 and tv_nsec 250 give the epoch plus 10000002 units.
    const uint64_t units = kFileTimeOfUnixEpoch + static_cast<uint64_t>(now.tv_sec) * 10000000ULL +
                           static_cast<uint64_t>(now.tv_nsec) / 100;
    return units + static_cast<uint64_t>(gOffset.load(std::memory_order_relaxed));
}

void setSystemTimeOffset(int64_t offset)
{
    gOffset.store(offset, std::memory_order_relaxed);
    detail::wakeAllThreads();
}

}  // namespace platform
