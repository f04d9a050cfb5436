// The system time as Windows file time: 100 ns units since 1601-01-01 UTC,
// read from the wall clock. Waitable timers with an absolute due time
// compare against this same time (waitable_timers.h).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// 100 ns units between 1601-01-01 and 1970-01-01 (the Unix epoch).
inline constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ULL;

uint64_t systemTimeAsFileTime();

// For tests: from now on the system time is the wall clock plus `offset`
// (100 ns units, negative to move it back; 0 puts the real clock back).
// It acts like setting the system clock: every wait on a timer with an
// absolute due time judges that timer again at once. Process-wide.
void setSystemTimeOffset(int64_t offset);

// For tests of the watch through which a thread's waits notice a setting of
// the clock (one per thread, on the real wall clock, which the offset above
// does not move). The watch is armed a day ahead of the clock's reading, or
// for the last second the system's time holds, and armed again from the
// reading each time it goes off. This arms the calling thread's watch as if
// the clock read `wallSeconds` (since 1970) now, so that a test can put its
// moment behind the clock, as a clock set past it would, and gives the
// moment armed; nothing when the thread has no wait state.
std::optional<int64_t> armClockWatchAsIfAt(int64_t wallSeconds);
// How often the calling thread's watch has gone off so far.
uint64_t clockWatchFirings();

}  // namespace platform
