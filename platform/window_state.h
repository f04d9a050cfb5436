// Hiding a window while something else has the user's attention, and
// bringing it back. What that means belongs to the windowing backend; the
// launcher only says when.
#pragma once

#include "platform/window.h"

namespace platform {

// Both do nothing for an empty window or while no backend is installed.
void hideWindow(WindowHandle window);
// Restores the window to its size and place before it was hidden, not
// merely shows it.
void restoreWindow(WindowHandle window);

class WindowStateBackend {
public:
    virtual ~WindowStateBackend() = default;
    virtual void hide(WindowHandle window) = 0;
    virtual void restore(WindowHandle window) = 0;
};

// Installs a backend (nullptr: none); returns the old one.
WindowStateBackend* setWindowStateBackend(WindowStateBackend* backend);

}  // namespace platform
