#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/dialogs.h"
#include "platform/posix/gtk_dialog_host.h"

namespace platform {

namespace {

bool displayNamed()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool startWindowing()
{
    if (installedDialogHost() != nullptr) {
        return true;
    }
    // gtk_init_check would also fail without a display, but only after
    // GTK has printed its own warnings.
    if (!displayNamed()) {
        return false;
    }
    g_set_prgname("pakrun");
    if (!gtk_init_check(nullptr, nullptr)) {
        return false;
    }
    // Both live until the process ends: handles and boxes may be used up to
    // the very last step.
    static GtkDialogHost* host = new GtkDialogHost;
    static GtkMessageBoxBackend* boxes = new GtkMessageBoxBackend;
    setDialogHost(host);
    setMessageBoxBackend(boxes);
    return true;
}

}  // namespace platform
