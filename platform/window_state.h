// Hiding a window while another program has the screen, and bringing it
// back afterwards.
#pragma once

#include "platform/window.h"

namespace platform {

// Both do nothing for no window.
void hideWindow(WindowHandle window);
void restoreWindow(WindowHandle window);

}  // namespace platform
