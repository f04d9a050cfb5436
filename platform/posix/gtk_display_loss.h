// Surviving the display's loss under GTK on X.
//
// When the connection to the X server breaks (the server ended, an ssh -X
// connection dropped, the session was logged out), Xlib calls its I/O error
// handler, which must not return; GDK's own ends the process there. The
// launcher must not end there: an installer may have run, a temporary
// folder waits to be removed, the logs want their last lines. So the layer
// puts its own handler in place, and every call it makes into GTK goes
// through callToolkit(), which sets a landing point the handler jumps back
// to (siglongjmp). Only pixbuf work (pictures, icons) goes without: it
// never reaches the display.
//
// The rules that make the jump sound:
// - Inside callToolkit() run only toolkit calls on values made before it,
//   and helpers of the layer's that make no object with a destructor and
//   ask nothing of the display's state: the frames a jump leaves hold
//   nothing to destroy. The layer's dialog code (procedures, commands)
//   runs there only from the toolkit's callbacks.
// - Every callback from the toolkit that runs the layer's dialog code ends
//   with leaveToolkitCallback(): once the display is lost it goes on to the
//   landing of the call that led to the callback, so the toolkit's frames
//   below it are left as they are and never resumed.
// - After the loss nothing calls into the toolkit again: callToolkit()
//   finds the display lost and returns false without calling in.
#pragma once

#include <string>
#include <type_traits>

namespace platform::gtk {

// Before gtk_init: puts the layer's I/O error handler over GDK's, so that
// a display lost while GTK opens it comes back to the caller as well.
void prepareForDisplayLoss();

// After gtk_init: for a display on X, its connection is looked at from now
// on and its name reported; the handler is put in place again, in case the
// toolkit put its own back while it opened the display.
void watchOpenedDisplay();

// The name reported when the display is lost before it was watched.
void nameDisplay(const std::wstring& displayName);

// True once the display is lost. While it is not known lost, it looks at
// the connection without calling into the toolkit: a connection that the
// server closed counts as lost from then on. The first finding is reported
// (reportDisplayLoss, dialog_host.h).
bool displayGone();

// Runs `call`; false when the display was lost before or during it (then
// `call` may have stopped anywhere inside the toolkit).
bool runGuarded(void (*call)(void* context), void* context);

template <typename Call>
bool callToolkit(Call&& call)
{
    using Stored = std::remove_reference_t<Call>;
    return runGuarded([](void* context) { (*static_cast<Stored*>(context))(); }, &call);
}

// Ends every callback that runs the layer's dialog code (see above).
void leaveToolkitCallback();

}  // namespace platform::gtk
