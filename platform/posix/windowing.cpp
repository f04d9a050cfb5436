#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/dialogs.h"
#include "platform/posix/gtk_dialog_host.h"
#include "platform/posix/gtk_display_loss.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

const char* namedDisplay(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool startWindowing()
{
    if (installedDialogHost() != nullptr) {
        return true;
    }
    // gtk_init_check would also fail without a display, but only after
    // GTK has printed its own warnings.
    const char* x11Display = namedDisplay("DISPLAY");
    const char* waylandDisplay = namedDisplay("WAYLAND_DISPLAY");
    if (x11Display == nullptr && waylandDisplay == nullptr) {
        return false;
    }
    g_set_prgname("pakrun");
    // Only a display on X can be lost without losing the process (see
    // gtk_display_loss.h): GDK's Wayland backend ends the process when its
    // compositor goes. So X comes first whenever one is named (on a
    // Wayland desktop, its X server); GDK_BACKEND still decides when set.
    gdk_set_allowed_backends("x11,wayland");
    gtk::nameDisplay(fromUtf8(x11Display != nullptr ? x11Display : waylandDisplay));
    gtk::prepareForDisplayLoss();
    bool opened = false;
    if (!gtk::callToolkit([&] { opened = gtk_init_check(nullptr, nullptr); }) || !opened) {
        return false;
    }
    gtk::watchOpenedDisplay();
    // Both live until the process ends: handles and boxes may be used up to
    // the very last step.
    static GtkDialogHost* host = new GtkDialogHost;
    static GtkMessageBoxBackend* boxes = new GtkMessageBoxBackend;
    setDialogHost(host);
    setMessageBoxBackend(boxes);
    return true;
}

}  // namespace platform
