// Figures of a set of samples for the benchmarks that report
// distributions rather than one time.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

// The nearest-rank percentile of samples sorted in ascending order.
inline double percentile(const std::vector<double>& sorted, double percent)
{
    if (sorted.empty()) {
        return 0;
    }
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
    const size_t index = static_cast<size_t>(std::max(rank, 1.0)) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace bench
