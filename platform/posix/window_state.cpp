/*
 * Hides or restores a window through showWindow, doing nothing for a null handle.
 */
#include "platform/window_state.h"

#include "platform/dialogs.h"

namespace platform {

void hideWindow(WindowHandle window)
{
    if (window == nullptr) {
        return;
    }
    showWindow(window, ShowCommand::Hide);
}

void restoreWindow(WindowHandle window)
{
    if (window == nullptr) {
        return;
    }
    showWindow(window, ShowCommand::Restore);
}

}  // namespace platform
