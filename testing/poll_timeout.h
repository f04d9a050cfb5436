// The time-out handed to poll() for a wait that ends at a deadline.
#pragma once

#include <chrono>

namespace test_support {

// Milliseconds from now until `deadline`, rounded up: a time left that was
// cut to whole milliseconds would end a wait up to a millisecond early, and
// a time left below one millisecond would become 0, a poll that waits for
// nothing. 0 only once the deadline has passed.
int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace test_support
