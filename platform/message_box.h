// Message boxes. Where no display is available (and until a windowing
// backend is installed) a box writes its caption and text to standard error
// and returns at once: nothing waits on a box that cannot be shown.
#pragma once

#include <string>

#include "platform/window.h"

namespace platform {

enum class BoxIcon { None, Error, Warning, Information };

// The caption the platform uses when the caller gives none.
inline const std::wstring kDefaultBoxCaption = L"Error";

struct MessageBoxRequest {
    WindowHandle owner = nullptr;
    std::wstring text;
    std::wstring caption;  // empty: kDefaultBoxCaption
    BoxIcon icon = BoxIcon::None;
};

// Shows a box with an OK button and waits until it is closed.
void showMessageBox(const MessageBoxRequest& request);

// Where boxes go. Tests and the windowing backend install their own.
class MessageBoxBackend {
public:
    virtual ~MessageBoxBackend() = default;
    virtual void show(const MessageBoxRequest& request) = 0;
};

// Installs a backend (nullptr: back to standard error); returns the old one.
MessageBoxBackend* setMessageBoxBackend(MessageBoxBackend* backend);

// A box as it shows without a display: caption and text on standard error.
void writeBoxToStandardError(const MessageBoxRequest& request);

}  // namespace platform
