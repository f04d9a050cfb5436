// Error numbers of the Windows system that the modem library's protocol
// code compares against, so they reach callers unchanged (in lastError()
// and in device completions). Every other failure of this layer leaves the
// C library's errno value, as the rest of the layer does; none of the
// numbers below is an errno value (those end below 134), so the two never
// collide.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;

}  // namespace platform
