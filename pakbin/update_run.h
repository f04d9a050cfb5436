// The update run: package check, temporary folder, extraction, option
// conversion, installer launch and clean-up.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace pakbin {

// The installer's translated exit code, or 1 when the run itself failed.
int32_t runUpdate(platform::WindowHandle window, bool interactive);

}  // namespace pakbin
