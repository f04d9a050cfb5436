// What the epoll sets of a thread context report besides device handles,
// whose values count up from 1 and never reach these.
#pragma once

#include <cstdint>

namespace platform::detail {

inline constexpr uint64_t kWakeTag = UINT64_MAX;
inline constexpr uint64_t kClockTag = UINT64_MAX - 1;

}  // namespace platform::detail
