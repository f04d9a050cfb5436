/*
 * Passes hide and restore requests for a window to one installed backend; both do nothing for a
 * null window or while no backend is installed.
 */
#include "platform/window_state.h"

namespace platform {

namespace {
WindowStateBackend* gBackend = nullptr;
}  // namespace

void hideWindow(WindowHandle window)
{
    if (window != nullptr && gBackend != nullptr) {
        gBackend->hide(window);
    }
}

void restoreWindow(WindowHandle window)
{
    if (window != nullptr && gBackend != nullptr) {
        gBackend->restore(window);
    }
}

// Returns the previous backend so that a caller can put it back.
WindowStateBackend* setWindowStateBackend(WindowStateBackend* backend)
{
    WindowStateBackend* previous = gBackend;
    gBackend = backend;
    return previous;
}

}  // namespace platform
