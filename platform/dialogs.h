// Modal dialogs built from templates, driven by a dialog procedure in the
// manner of the Win32 dialog manager: the procedure receives numbered
// messages with a word and a long parameter and answers TRUE (handled) or
// FALSE. Windows and controls are opaque handles.
//
// The dialogs run on a host: the GTK host once startWindowing() found a
// display, or a host that a test installs (see dialog_host.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/formatted_text.h"
#include "platform/window.h"

namespace platform {

using WordParam = uintptr_t;
using LongParam = intptr_t;
using DialogProc = intptr_t (*)(WindowHandle window, unsigned message, WordParam wordParam,
                                LongParam longParam);

// Message numbers are Win32's, so that a procedure reads as it would there.
inline constexpr unsigned kWmDestroy = 0x0002;
inline constexpr unsigned kWmPaint = 0x000F;
inline constexpr unsigned kWmQueryEndSession = 0x0011;
inline constexpr unsigned kWmEndSession = 0x0016;
inline constexpr unsigned kWmInitDialog = 0x0110;
inline constexpr unsigned kWmCommand = 0x0111;

// Notification codes in the high word of a command's word parameter.
inline constexpr unsigned kButtonClicked = 0;
inline constexpr unsigned kEditSetFocus = 0x0100;

// The buttons a dialog manager knows: Enter presses OK (or the default
// button), Escape and the close box send Cancel.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

inline constexpr intptr_t kTrue = 1;
inline constexpr intptr_t kFalse = 0;

inline constexpr unsigned lowWord(WordParam value)
{
    return static_cast<unsigned>(value & 0xFFFF);
}
inline constexpr unsigned highWord(WordParam value)
{
    return static_cast<unsigned>((value >> 16) & 0xFFFF);
}
inline constexpr WordParam makeWordParam(unsigned low, unsigned high)
{
    return static_cast<WordParam>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
inline LongParam handleParam(WindowHandle window)
{
    return reinterpret_cast<LongParam>(window);
}
inline WindowHandle paramHandle(LongParam value)
{
    return reinterpret_cast<WindowHandle>(value);
}

// ---- Templates -------------------------------------------------------------

enum class ControlClass {
    PushButton,
    DefaultPushButton,
    StaticText,
    // An area that shows nothing of its own; the dialog procedure paints it.
    StaticPicture,
    Edit,
    RichText,
};

namespace control_style {
inline constexpr uint32_t kTabStop = 1u << 0;
inline constexpr uint32_t kGroup = 1u << 1;
inline constexpr uint32_t kBorder = 1u << 2;
inline constexpr uint32_t kMultiLine = 1u << 3;
inline constexpr uint32_t kReadOnly = 1u << 4;
inline constexpr uint32_t kWantReturn = 1u << 5;
inline constexpr uint32_t kVerticalScroll = 1u << 6;
inline constexpr uint32_t kAutoHorizontalScroll = 1u << 7;
inline constexpr uint32_t kLeftAligned = 1u << 8;
}  // namespace control_style

// A control without an identifier of its own (static labels).
inline constexpr int kNoControlId = -1;

// Positions and sizes are in dialog units: a horizontal unit is a quarter
// of the dialog font's average character width, a vertical unit an eighth
// of its height.
struct ControlTemplate {
    int id = kNoControlId;
    ControlClass controlClass = ControlClass::StaticText;
    std::wstring text;
    uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct DialogTemplate {
    int resourceId = 0;
    std::wstring caption;
    // The face and size the template names (a Windows face; the host maps it
    // to one of its own).
    std::wstring fontName;
    int fontPoints = 8;
    int width = 0;
    int height = 0;
    bool centered = false;
    std::vector<ControlTemplate> controls;
};

// ---- Running dialogs --------------------------------------------------------

// Makes sure a host is there to show dialogs: true when one is installed or
// the display could be opened (then message boxes appear as real boxes too).
bool startWindowing();

// The display going away under the dialogs: its X server ended, an ssh -X
// connection dropped, the session was logged out. True once that was
// found; asking looks at the display's connection as well, without waiting
// and without calling into the toolkit, so that a long piece of work can
// ask between its steps. From then on every function here returns at once
// and changes nothing, a dialog that runs ends (dialogBox returns -1), no
// dialog starts, and message boxes go to standard error as without a
// display. What the caller was doing goes on.
bool displayLost();

// Called once, when the loss is first found, with the display's name
// (":10.0"); on the thread that runs the dialogs, in the middle of whatever
// dialog function or displayLost() call found it. Set it before
// startWindowing(), so that a display lost while it starts is told too.
void setDisplayLossHandler(std::function<void(const std::wstring& displayName)> handler);

// Creates the dialog, sends kWmInitDialog, shows it and runs it until the
// procedure calls endDialog; sends kWmDestroy and returns the end result.
// -1 when no host is installed, the dialog cannot be made or the display
// was lost (before or while it ran).
intptr_t dialogBox(const DialogTemplate& dialogTemplate, WindowHandle owner, DialogProc procedure);

// Marks the dialog to end with `result` once its procedure returns.
bool endDialog(WindowHandle dialog, intptr_t result);

// The control of a dialog; nothing when there is no such control.
WindowHandle dialogItem(WindowHandle dialog, int controlId);

void setWindowText(WindowHandle window, const std::wstring& text);
// At most `capacity` - 1 characters, as a Win32 text buffer of that size holds.
std::wstring windowText(WindowHandle window, std::size_t capacity);

void setDialogItemText(WindowHandle dialog, int controlId, const std::wstring& text);
std::wstring dialogItemText(WindowHandle dialog, int controlId, std::size_t capacity);

enum class ShowCommand { Hide, Show, Restore };
void showWindow(WindowHandle window, ShowCommand command);

void setFocus(WindowHandle window);
void bringWindowToTop(WindowHandle window);

// The content of a rich-text control.
void setFormattedText(WindowHandle control, const FormattedText& text);
// A rich-text control that hides its selection shows selected text as any
// other text.
void hideSelection(WindowHandle control, bool hide);

// Leaves `code` for whoever runs the outer message loop; the launcher has
// none, so it only ends up here.
void postQuitMessage(int code);
// The code of the last postQuitMessage; nothing before one was posted.
std::optional<int> postedQuitCode();

}  // namespace platform
