// Texts of a window's controls (a dialog's status line, for instance).
#pragma once

#include <string>

#include "platform/window.h"

namespace platform {

// Sets the text of the control with the given identifier inside the
// window. Nothing happens without a window or without a windowing backend.
void setControlText(WindowHandle window, int controlId, const std::wstring& text);

// Where control texts go. The windowing backend and tests install their own.
class WindowTextBackend {
public:
    virtual ~WindowTextBackend() = default;
    virtual void setControlText(WindowHandle window, int controlId, const std::wstring& text) = 0;
};

// Installs a backend (nullptr: none); returns the old one.
WindowTextBackend* setWindowTextBackend(WindowTextBackend* backend);

}  // namespace platform
