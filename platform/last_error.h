// The platform's "last error": every operation of this layer that fails
// leaves the reason here, as the system's error number, for the caller to
// turn into a text (error boxes, log entries).
#pragma once

#include <cstdint>

namespace platform {

uint32_t lastError();
void setLastError(uint32_t code);

// Well-known error numbers the launcher names. They have the same value
// on both platforms this layer is written for.
inline constexpr uint32_t kErrorFileNotFound = 2;

}  // namespace platform
