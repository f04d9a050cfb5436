// The system's default language, as a Windows language identifier.
#pragma once

#include <cstdint>

namespace platform {

// Read from the locale (LC_ALL, then LC_MESSAGES, then LANG): German 1031,
// Spanish 3082, French 1036, Japanese 1041, simplified Chinese 2052,
// anything else 1033.
uint16_t systemDefaultLanguage();

}  // namespace platform
