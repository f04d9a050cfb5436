// The dialog host on GTK 3: a dialog is a GtkWindow holding a GtkFixed, so
// that every control sits at the pixel position its dialog units give.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/message_box.h"

namespace platform {

class GtkDialogHost final : public DialogHost {
public:
    struct Window : WindowObject {
        Window(DialogHost& owner, Window* parentDialog) : WindowObject(owner), dialog(parentDialog)
        {}

        // The toplevel of a dialog, or the control's own widget; null once
        // the dialog is gone (handles stay valid and do nothing then). A
        // display that was lost leaves them as they were, never used again.
        GtkWidget* widget = nullptr;
        // A rich-text control's view inside its scrolled window.
        GtkWidget* textView = nullptr;
        Window* dialog;  // for a control: its dialog; for a dialog: null
        int controlId = kNoControlId;
        ControlClass controlClass = ControlClass::StaticText;

        // Dialogs only.
        DialogProc procedure = nullptr;
        GMainLoop* loop = nullptr;
        bool ended = false;
        intptr_t endResult = 0;
        // A command is being handled: commands that arrive meanwhile (while
        // the handler runs a whole update, or waits on a nested box) are
        // dropped, so that one press cannot start a second run inside the
        // first.
        bool inCommand = false;
        Window* paintingControl = nullptr;
        PaintContext* paintContext = nullptr;
        IconHandle smallIcon = nullptr;
        IconHandle largeIcon = nullptr;
        GtkCssProvider* style = nullptr;
        std::vector<std::unique_ptr<Window>> controls;
    };

    intptr_t dialogBox(const DialogTemplate& dialogTemplate, WindowHandle owner,
                       DialogProc procedure) override;
    bool endDialog(WindowHandle dialog, intptr_t result) override;
    WindowHandle dialogItem(WindowHandle dialog, int controlId) override;
    void setWindowText(WindowHandle window, const std::wstring& text) override;
    std::wstring windowText(WindowHandle window) override;
    void showWindow(WindowHandle window, ShowCommand command) override;
    void setFocus(WindowHandle window) override;
    void bringWindowToTop(WindowHandle window) override;
    void setFormattedText(WindowHandle control, const FormattedText& text) override;
    void hideSelection(WindowHandle control, bool hide) override;
    IconHandle setWindowIcon(WindowHandle window, IconKind kind, IconHandle icon) override;
    PaintContext* beginPaint(WindowHandle control) override;
    void endPaint(WindowHandle control, PaintContext* context) override;
    void invalidateWindow(WindowHandle window) override;
    PixelsPerInch pixelsPerInch(WindowHandle window) override;
    std::optional<std::wstring> browseForFolder(WindowHandle owner, const std::wstring& title,
                                                uint32_t flags) override;
    void lookAtDisplay() override;

    // The toplevel GtkWindow of a window of this host; null for any other.
    static GtkWindow* toplevelOf(WindowHandle window);

    // Signal handlers' way in.
    void deliverCommand(Window& dialog, int controlId, unsigned notification, Window* control);
    void deliverPaint(Window& control, cairo_t* cairo);

private:
    // Windows are never freed while the process runs: a handle that the
    // launcher still holds after its dialog closed stays harmless.
    std::vector<std::unique_ptr<Window>> windows_;
};

// Message boxes as GtkMessageDialogs.
class GtkMessageBoxBackend final : public MessageBoxBackend {
public:
    void show(const MessageBoxRequest& request) override;
};

// Fills a rich-text control's view (gtk_rich_text.cpp).
void fillTextView(GtkTextView* view, const FormattedText& text);

// The face GTK uses for a face a Windows template names.
std::string linuxFontName(const std::wstring& windowsFontName);

}  // namespace platform
