// Dispatch of the dialog functions to the host that owns the window.
#include "platform/dialog_host.h"
#include "platform/window_state.h"
#include "platform/window_text.h"

#include <utility>

namespace platform {

namespace {

// The launcher has one thread; hosts are swapped only around it.
DialogHost* gInstalledHost = nullptr;
// Set by postQuitMessage and read by postedQuitCode; nothing in this file clears it.
std::optional<int> gPostedQuitCode;
// Latches on the first reported loss; only forgetDisplayLoss resets it.
bool gDisplayLost = false;
std::function<void(const std::wstring&)> gLossHandler;

// A window's host is the one that made it, reached through the WindowObject it points to; a null
// window has none, so every call below on a null window does nothing or returns its empty value.
DialogHost* hostOf(WindowHandle window)
{
    return window != nullptr ? &window->host : nullptr;
}

}  // namespace

// Code that only reports into a window it was handed (the extraction's
// status line, the update hiding the dialog) reaches the dialogs through
// these backends while a host is installed.
class DialogWindowBackends final : public WindowTextBackend, public WindowStateBackend {
public:
    // These go through the dispatch functions below, so each reaches the host that owns the given
    // window, which need not be the installed one.
    void setControlText(WindowHandle window, int controlId, const std::wstring& text) override
    {
        setDialogItemText(window, controlId, text);
    }
    void hide(WindowHandle window) override { showWindow(window, ShowCommand::Hide); }
    void restore(WindowHandle window) override { showWindow(window, ShowCommand::Restore); }
};

// Swaps the installed host and returns the previous one, which a caller can pass back to restore
// it.
DialogHost* setDialogHost(DialogHost* host)
{
    // One static pair serves every host, since it holds no state and dispatches by window.
    static DialogWindowBackends backends;
    DialogHost* previous = gInstalledHost;
    gInstalledHost = host;
    // A backend someone else installed stays in place.
    WindowTextBackend* oldText = setWindowTextBackend(host != nullptr ? &backends : nullptr);
    // The exchange above replaced whatever was there; putting a foreign backend back means only
    // this file's own entry is ever added or cleared.
    if (oldText != nullptr && oldText != &backends) {
        setWindowTextBackend(oldText);
    }
    WindowStateBackend* oldState = setWindowStateBackend(host != nullptr ? &backends : nullptr);
    if (oldState != nullptr && oldState != &backends) {
        setWindowStateBackend(oldState);
    }
    return previous;
}

DialogHost* installedDialogHost()
{
    return gInstalledHost;
}

// The handler runs at most once per loss, however many reports come, and only after the flag is
// set, so displayLost() called from inside it already answers true.
void reportDisplayLoss(const std::wstring& displayName)
{
    if (gDisplayLost) {
        return;
    }
    gDisplayLost = true;
    if (gLossHandler) {
        gLossHandler(displayName);
    }
}

void forgetDisplayLoss()
{
    gDisplayLost = false;
}

// A host is asked to look only while no loss is known; once lost, every later call answers true
// without touching a host. A look that reports a loss makes this same call return true.
bool displayLost()
{
    if (!gDisplayLost && gInstalledHost != nullptr) {
        gInstalledHost->lookAtDisplay();
    }
    return gDisplayLost;
}

void setDisplayLossHandler(std::function<void(const std::wstring& displayName)> handler)
{
    gLossHandler = std::move(handler);
}

// With an owner, the dialog goes to the owner's host, otherwise to the installed one; -1 when
// there is no host, no procedure or the display is gone.
intptr_t dialogBox(const DialogTemplate& dialogTemplate, WindowHandle owner, DialogProc procedure)
{
    DialogHost* host = owner != nullptr ? hostOf(owner) : gInstalledHost;
    if (host == nullptr || procedure == nullptr || displayLost()) {
        return -1;
    }
    return host->dialogBox(dialogTemplate, owner, procedure);
}

bool endDialog(WindowHandle dialog, intptr_t result)
{
    DialogHost* host = hostOf(dialog);
    return host != nullptr && host->endDialog(dialog, result);
}

WindowHandle dialogItem(WindowHandle dialog, int controlId)
{
    DialogHost* host = hostOf(dialog);
    return host != nullptr ? host->dialogItem(dialog, controlId) : nullptr;
}

void setWindowText(WindowHandle window, const std::wstring& text)
{
    if (DialogHost* host = hostOf(window)) {
        host->setWindowText(window, text);
    }
}

// The capacity counts a terminator: capacity 5 keeps at most 4 characters, so "Extract" becomes
// "Extr"; capacity 0 gives an empty text without asking the host.
std::wstring windowText(WindowHandle window, std::size_t capacity)
{
    DialogHost* host = hostOf(window);
    if (host == nullptr || capacity == 0) {
        return {};
    }
    std::wstring text = host->windowText(window);
    if (text.size() >= capacity) {
        text.resize(capacity - 1);
    }
    return text;
}

// When the item lookup gives a null window, the text is dropped without notice.
void setDialogItemText(WindowHandle dialog, int controlId, const std::wstring& text)
{
    setWindowText(dialogItem(dialog, controlId), text);
}

std::wstring dialogItemText(WindowHandle dialog, int controlId, std::size_t capacity)
{
    return windowText(dialogItem(dialog, controlId), capacity);
}

void showWindow(WindowHandle window, ShowCommand command)
{
    if (DialogHost* host = hostOf(window)) {
        host->showWindow(window, command);
    }
}

void setFocus(WindowHandle window)
{
    if (DialogHost* host = hostOf(window)) {
        host->setFocus(window);
    }
}

void bringWindowToTop(WindowHandle window)
{
    if (DialogHost* host = hostOf(window)) {
        host->bringWindowToTop(window);
    }
}

void setFormattedText(WindowHandle control, const FormattedText& text)
{
    if (DialogHost* host = hostOf(control)) {
        host->setFormattedText(control, text);
    }
}

void hideSelection(WindowHandle control, bool hide)
{
    if (DialogHost* host = hostOf(control)) {
        host->hideSelection(control, hide);
    }
}

// Only records the code; a second post overwrites the first.
void postQuitMessage(int code)
{
    gPostedQuitCode = code;
}

std::optional<int> postedQuitCode()
{
    return gPostedQuitCode;
}

IconHandle setWindowIcon(WindowHandle window, IconKind kind, IconHandle icon)
{
    DialogHost* host = hostOf(window);
    return host != nullptr ? host->setWindowIcon(window, kind, icon) : nullptr;
}

PaintContext* beginPaint(WindowHandle control)
{
    DialogHost* host = hostOf(control);
    return host != nullptr ? host->beginPaint(control) : nullptr;
}

void endPaint(WindowHandle control, PaintContext* context)
{
    if (DialogHost* host = hostOf(control)) {
        host->endPaint(control, context);
    }
}

void invalidateWindow(WindowHandle window)
{
    if (DialogHost* host = hostOf(window)) {
        host->invalidateWindow(window);
    }
}

// A null window asks the installed host, still with a null window; with no host at all the result
// is a value-initialised PixelsPerInch.
PixelsPerInch pixelsPerInch(WindowHandle window)
{
    DialogHost* host = window != nullptr ? hostOf(window) : gInstalledHost;
    return host != nullptr ? host->pixelsPerInch(window) : PixelsPerInch{};
}

std::optional<std::wstring> browseForFolder(WindowHandle owner, const std::wstring& title,
                                            uint32_t flags)
{
    // An owner picks its own host as in dialogBox, but no lost display is checked before the host
    // is asked.
    DialogHost* host = owner != nullptr ? hostOf(owner) : gInstalledHost;
    if (host == nullptr) {
        return std::nullopt;
    }
    return host->browseForFolder(owner, title, flags);
}

}  // namespace platform
