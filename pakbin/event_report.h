// Records in the system's event log, source "KIV".
#pragma once

#include <cstdint>
#include <string>

namespace pakbin {

inline constexpr uint16_t kEventError = 1;
inline constexpr uint16_t kEventWarning = 2;
inline constexpr uint16_t kEventInformation = 4;

void reportEvent(const std::wstring& text, uint16_t eventType);

}  // namespace pakbin
