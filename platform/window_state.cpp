#include "platform/window_state.h"

#include "platform/dialogs.h"

namespace platform {

namespace {
WindowStateBackend* gBackend = nullptr;
}  // namespace

// Without a backend of its own the window belongs to the dialog layer,
// which knows how to hide and restore it.
void hideWindow(WindowHandle window)
{
    if (window == nullptr) {
        return;
    }
    if (gBackend != nullptr) {
        gBackend->hide(window);
        return;
    }
    showWindow(window, ShowCommand::Hide);
}

void restoreWindow(WindowHandle window)
{
    if (window == nullptr) {
        return;
    }
    if (gBackend != nullptr) {
        gBackend->restore(window);
        return;
    }
    showWindow(window, ShowCommand::Restore);
}

WindowStateBackend* setWindowStateBackend(WindowStateBackend* backend)
{
    WindowStateBackend* previous = gBackend;
    gBackend = backend;
    return previous;
}

}  // namespace platform
