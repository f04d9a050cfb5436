#include "platform/window_text.h"

#include "platform/dialogs.h"

namespace platform {

namespace {

// The launcher has one thread; the backend is swapped only around it.
WindowTextBackend* gInstalledBackend = nullptr;

}  // namespace

// Without a backend of its own the window belongs to the dialog layer.
void setControlText(WindowHandle window, int controlId, const std::wstring& text)
{
    if (window == nullptr) {
        return;
    }
    if (gInstalledBackend != nullptr) {
        gInstalledBackend->setControlText(window, controlId, text);
        return;
    }
    setDialogItemText(window, controlId, text);
}

WindowTextBackend* setWindowTextBackend(WindowTextBackend* backend)
{
    WindowTextBackend* previous = gInstalledBackend;
    gInstalledBackend = backend;
    return previous;
}

}  // namespace platform
