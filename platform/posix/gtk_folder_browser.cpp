/*
 * Shows a modal folder chooser over the owner's top-level window and returns the chosen folder as
 * a wide string. It returns nothing when the user cancels, when the item has no local path, or
 * when gtk::callToolkit reports false. The title is converted to UTF-8 before the toolkit is
 * entered. The chosen path is held as a GLib string and converted back once the toolkit returns.
 */
#include <gtk/gtk.h>

#include "platform/posix/gtk_dialog_host.h"
#include "platform/posix/gtk_display_loss.h"
#include "platform/text_encoding.h"

namespace platform {

std::optional<std::wstring>
GtkDialogHost::browseForFolder(WindowHandle owner, const std::wstring& title, uint32_t flags)
{
    const std::string caption = toUtf8(title);
    GtkWindow* parent = toplevelOf(owner);
    gchar* path = nullptr;
    const bool answered = gtk::callToolkit([&] {
        GtkWidget* chooser = gtk_file_chooser_dialog_new(
            caption.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
            GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
        // The create-folder control is offered unless kBrowseNoNewFolderButton is set in flags.
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser),
                                            (flags & kBrowseNoNewFolderButton) == 0);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
        // A chosen item without a file-system path (a network place) counts
        // as no choice.
        if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        }
        gtk_widget_destroy(chooser);
        // Runs the events left pending, including those the destroy queued, before the toolkit
        // call ends.
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
    });
    // A choice the display took away with it is no choice.
    std::optional<std::wstring> folder;
    if (answered && path != nullptr) {
        folder = fromUtf8(path);
    }
    // g_free accepts null, so this runs whether or not a path was chosen, and also when the call
    // was not answered.
    g_free(path);
    return folder;
}

}  // namespace platform
