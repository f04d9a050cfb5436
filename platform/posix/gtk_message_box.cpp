/*
 * Shows a modal message box with one OK button. Its title is the request's caption, or
 * kDefaultBoxCaption when that is empty, and its message type is mapped from the request's
 * BoxIcon. When gtk::callToolkit reports false, the request goes to writeBoxToStandardError
 * instead.
 */
#include <gtk/gtk.h>

#include "platform/posix/gtk_dialog_host.h"
#include "platform/posix/gtk_display_loss.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// BoxIcon::None, and any value not listed, falls through to GTK_MESSAGE_OTHER, which carries no
// icon.
GtkMessageType messageType(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Error:
        return GTK_MESSAGE_ERROR;
    case BoxIcon::Warning:
        return GTK_MESSAGE_WARNING;
    case BoxIcon::Information:
        return GTK_MESSAGE_INFO;
    case BoxIcon::None:
        break;
    }
    return GTK_MESSAGE_OTHER;
}

}  // namespace

void GtkMessageBoxBackend::show(const MessageBoxRequest& request)
{
    const std::string caption =
        toUtf8(request.caption.empty() ? kDefaultBoxCaption : request.caption);
    const std::string text = toUtf8(request.text);
    GtkWindow* owner = GtkDialogHost::toplevelOf(request.owner);
    const GtkMessageType type = messageType(request.icon);
    const bool shown = gtk::callToolkit([&] {
        // The text is passed as the argument of a "%s" format, so percent signs in it are shown as
        // written and not read as conversions.
        GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                                text.c_str());
        gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
        // Without an owner there is no window to place the box over, so it is centred on the
        // screen instead.
        if (owner == nullptr) {
            gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
        }
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
    });
    // A box the display took away with it, before or while it was shown,
    // is told where a box without a display is.
    if (!shown) {
        writeBoxToStandardError(request);
    }
}

}  // namespace platform
