#include "platform/window_text.h"

namespace platform {

namespace {

// The launcher has one thread; the backend is swapped only around it.
WindowTextBackend* gInstalledBackend = nullptr;

}  // namespace

void setControlText(WindowHandle window, int controlId, const std::wstring& text)
{
    if (window == nullptr || gInstalledBackend == nullptr) {
        return;
    }
    gInstalledBackend->setControlText(window, controlId, text);
}

WindowTextBackend* setWindowTextBackend(WindowTextBackend* backend)
{
    WindowTextBackend* previous = gInstalledBackend;
    gInstalledBackend = backend;
    return previous;
}

}  // namespace platform
