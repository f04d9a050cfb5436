#include "platform/posix/gtk_display_loss.h"

#include <poll.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/dialog_host.h"
#include "platform/text_encoding.h"

// Last: Xlib's names (None, Window, Display) are macros and types that
// would shadow the layer's own.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

namespace {

struct Landing {
    sigjmp_buf point;
    Landing* outer = nullptr;
};

// The innermost call into the toolkit on this thread. The dialogs run on
// one thread; a handler called on any other finds none and cannot jump
// into a stack that is not its own.
thread_local Landing* tInnermost = nullptr;

// Set by the I/O error handler and by a look at the connection; read only
// on the dialogs' thread.
bool gConnectionBroken = false;
int gConnection = -1;
std::wstring gDisplayName;

[[noreturn]] void jumpToInnermost()
{
    Landing* landing = tInnermost;
    if (landing == nullptr) {
        // A call into the toolkit that bypassed callToolkit(): there is no
        // point to come back to, and the handler must not return. Said
        // plainly, as it is a fault of the layer's.
        static const char kText[] =
            "the display was lost inside a toolkit call without a landing; ending here\n";
        if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) {
            // Nothing more can be said.
        }
        std::abort();
    }
    siglongjmp(landing->point, 1);
}

// Xlib's I/O error handler: the connection is gone. The signal mask is
// left as it is (sigsetjmp without it), since nothing here changes it.
int onConnectionLost(Display*)
{
    gConnectionBroken = true;
    jumpToInnermost();
}

// A server that ended or a connection that dropped closes the socket: the
// peer's end is shut (POLLRDHUP; on a local socket POLLHUP as well). An X
// server never shuts its end otherwise, and data waiting to be read
// (POLLIN alone) is no loss.
bool connectionClosed()
{
    if (gConnection < 0) {
        return false;
    }
    pollfd entry{gConnection, POLLRDHUP, 0};
    if (poll(&entry, 1, 0) != 1) {
        return false;
    }
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void installHandler()
{
    XSetIOErrorHandler(onConnectionLost);
}

}  // namespace

void prepareForDisplayLoss()
{
#ifdef GDK_WINDOWING_X11
    // GDK sets its error handlers once, when its X display class is first
    // made, which is during the display's opening; made ahead, its handler
    // is in place before the connection is, and ours goes over it.
    g_type_class_unref(g_type_class_ref(GDK_TYPE_X11_DISPLAY));
    installHandler();
#endif
}

void watchOpenedDisplay()
{
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    gConnection = ConnectionNumber(gdk_x11_display_get_xdisplay(display));
    gDisplayName = fromUtf8(gdk_display_get_name(display));
    installHandler();
#endif
}

void nameDisplay(const std::wstring& displayName)
{
    gDisplayName = displayName;
}

bool displayGone()
{
    if (!gConnectionBroken && connectionClosed()) {
        gConnectionBroken = true;
    }
    if (gConnectionBroken) {
        reportDisplayLoss(gDisplayName);
    }
    return gConnectionBroken;
}

bool runGuarded(void (*call)(void* context), void* context)
{
    if (displayGone()) {
        return false;
    }
    Landing landing;
    landing.outer = tInnermost;
    // Nothing of this frame changes between here and a jump back, so what
    // it holds is still valid when the jump arrives.
    if (sigsetjmp(landing.point, 0) != 0) {
        tInnermost = landing.outer;
        displayGone();
        return false;
    }
    tInnermost = &landing;
    call(context);
    tInnermost = landing.outer;
    return !gConnectionBroken;
}

void leaveToolkitCallback()
{
    if (gConnectionBroken && tInnermost != nullptr) {
        // The toolkit's frames below this callback were in the middle of
        // something on a display that is gone: they are not resumed.
        jumpToInnermost();
    }
}

}  // namespace platform::gtk
