// The system time as Windows file time: 100 ns units since 1601-01-01 UTC,
// read from the wall clock. Waitable timers with an absolute due time
// compare against this same time (waitable_timers.h).
#pragma once

#include <cstdint>

namespace platform {

// 100 ns units between 1601-01-01 and 1970-01-01 (the Unix epoch).
inline constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ULL;

uint64_t systemTimeAsFileTime();

// For tests: from now on the system time is the wall clock plus `offset`
// (100 ns units, negative to move it back; 0 puts the real clock back).
// It acts like setting the system clock: every wait on a timer with an
// absolute due time judges that timer again at once. Process-wide.
void setSystemTimeOffset(int64_t offset);

}  // namespace platform
