// What the dialog functions of dialogs.h, window_text.h, window_state.h,
// window_icons.h, painting.h and folder_browser.h reach: one host at a
// time. Every window belongs to the host that made it, so a call on a window
// goes to its own host; calls without a window go to the installed one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "platform/folder_browser.h"
#include "platform/painting.h"
#include "platform/window_icons.h"

namespace platform {

class DialogHost;

struct WindowObject {
    explicit WindowObject(DialogHost& owner) : host(owner) {}
    virtual ~WindowObject() = default;
    WindowObject(const WindowObject&) = delete;
    WindowObject& operator=(const WindowObject&) = delete;

    DialogHost& host;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;

    virtual intptr_t dialogBox(const DialogTemplate& dialogTemplate, WindowHandle owner,
                               DialogProc procedure) = 0;
    virtual bool endDialog(WindowHandle dialog, intptr_t result) = 0;
    virtual WindowHandle dialogItem(WindowHandle dialog, int controlId) = 0;
    virtual void setWindowText(WindowHandle window, const std::wstring& text) = 0;
    virtual std::wstring windowText(WindowHandle window) = 0;
    virtual void showWindow(WindowHandle window, ShowCommand command) = 0;
    virtual void setFocus(WindowHandle window) = 0;
    virtual void bringWindowToTop(WindowHandle window) = 0;
    virtual void setFormattedText(WindowHandle control, const FormattedText& text) = 0;
    virtual void hideSelection(WindowHandle control, bool hide) = 0;
    virtual IconHandle setWindowIcon(WindowHandle window, IconKind kind, IconHandle icon) = 0;
    virtual PaintContext* beginPaint(WindowHandle control) = 0;
    virtual void endPaint(WindowHandle control, PaintContext* context) = 0;
    virtual void invalidateWindow(WindowHandle window) = 0;
    virtual PixelsPerInch pixelsPerInch(WindowHandle window) = 0;
    virtual std::optional<std::wstring>
    browseForFolder(WindowHandle owner, const std::wstring& title, uint32_t flags) = 0;
    // Looks whether the host's display is still there, without waiting; a
    // host that finds it gone reports it (reportDisplayLoss).
    virtual void lookAtDisplay() {}
};

// Installs a host (nullptr: none); returns the one installed before.
DialogHost* setDialogHost(DialogHost* host);
DialogHost* installedDialogHost();

// For hosts: the display is gone. The first report makes displayLost()
// true and calls the loss handler; later ones change nothing.
void reportDisplayLoss(const std::wstring& displayName);
// For a test host that goes: the next one starts with its display.
void forgetDisplayLoss();

}  // namespace platform
