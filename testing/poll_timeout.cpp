/*
 * Converts a steady-clock deadline into poll's millisecond time-out.
 */
#include "testing/poll_timeout.h"

#include <algorithm>
#include <limits>

namespace test_support {

int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped to 0 for a passed deadline and to INT_MAX, poll's largest time-out, for a far one.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        left.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace test_support
