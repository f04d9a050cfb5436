/*
 * Runs Win32-style dialog templates as GTK 3 windows. dialogBox makes a Window record for the
 * dialog and for each control and converts every text before calling the toolkit. It then builds
 * the toplevel with the controls placed on a GtkFixed in dialog units scaled by measured base
 * units. It sends kWmInitDialog, runs a nested GMainLoop until the dialog is ended, then sends
 * kWmDestroy and destroys the widgets. Toolkit signals come back through deliverCommand and
 * deliverPaint to the dialog procedure, and the state they share lives on Window: ended,
 * inCommand, loop and paintingControl. Every toolkit call goes through gtk::callToolkit().
 */
#include "platform/posix/gtk_dialog_host.h"

#include <algorithm>
#include <cmath>

#include "platform/pictures.h"
#include "platform/posix/gtk_display_loss.h"
#include "platform/posix/pixbuf_objects.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

using Window = GtkDialogHost::Window;

// hideSelection adds this class to a text view, and dialogCss makes the selection of such a view
// transparent.
constexpr const char* kSelectionHiddenClass = "pak-selection-hidden";
// A static control up to this many dialog units high holds one line.
constexpr int kOneLineHeight = 12;

// Dialog base units: the average character width and the height of the
// dialog font in pixels, measured the way Windows measures them.
struct BaseUnits {
    // Fallbacks kept when measuring gives no positive width or height.
    int x = 6;
    int y = 13;
};

// The 52 letters are measured as one run, so width / 26 is twice the average character width. The
// height is the font's ascent plus descent in pixels.
BaseUnits measureBaseUnits(GtkWidget* widget, const std::string& fontName, int points)
{
    BaseUnits units;
    PangoFontDescription* font = pango_font_description_from_string(fontName.c_str());
    pango_font_description_set_size(font, points * PANGO_SCALE);
    PangoLayout* layout = gtk_widget_create_pango_layout(
        widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    pango_layout_set_font_description(layout, font);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(pango_layout_get_context(layout), font, nullptr);
    int fontHeight = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                  pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    pango_font_description_free(font);
    if (width > 0) {
        // Halving with +1 rounds to the nearest pixel. A width of 312 gives 12, then (12 + 1) / 2
        // = 6; a width of 338 gives 13, then 14 / 2 = 7.
        units.x = (width / 26 + 1) / 2;
    }
    if (fontHeight > 0) {
        units.y = fontHeight;
    }
    return units;
}

// Windows draws its dialog controls tight around their text; GTK's theme
// pads them for touch. The dialog's own font goes to every control.
std::string dialogCss(const std::string& fontName, int points)
{
    return "* { font-family: \"" + fontName + "\"; font-size: " + std::to_string(points) +
           "pt; }\n"
           "button { padding: 0px 4px; min-height: 0px; min-width: 0px; }\n"
           "entry { padding: 0px 3px; min-height: 0px; }\n"
           "textview." +
           std::string(kSelectionHiddenClass) +
           " text selection { background-color: transparent; color: inherit; }\n";
}

// Adds the provider to every descendant, the internal children of a container included, because a
// provider on a widget's own style context does not reach its children.
void applyStyle(GtkWidget* widget, gpointer provider)
{
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), applyStyle, provider);
    }
}

GtkDialogHost& hostOf(Window& window)
{
    return static_cast<GtkDialogHost&>(window.host);
}

// Null for any handle that is not a Window of this host, and every public method returns early on
// that.
Window* gtkWindow(WindowHandle handle)
{
    return dynamic_cast<Window*>(handle);
}

// Lets what the window system has queued happen (a hide, a new status
// text) while a command handler keeps the loop from running. Only inside
// gtk::callToolkit().
void letPendingEventsRun()
{
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
}

// The toolkit's callbacks into the layer: each ends by leaving through
// gtk::leaveToolkitCallback(), which does not return into the toolkit once
// the display is lost.
void onButtonClicked(GtkButton*, gpointer data)
{
    // data is the control's Window, registered when makeControlWidget connected the signal.
    Window& control = *static_cast<Window*>(data);
    hostOf(control).deliverCommand(*control.dialog, control.controlId, kButtonClicked, &control);
    gtk::leaveToolkitCallback();
}

gboolean onTextViewFocusIn(GtkWidget*, GdkEvent*, gpointer data)
{
    Window& control = *static_cast<Window*>(data);
    hostOf(control).deliverCommand(*control.dialog, control.controlId, kEditSetFocus, &control);
    gtk::leaveToolkitCallback();
    return FALSE;
}

gboolean onPictureDraw(GtkWidget*, cairo_t* cairo, gpointer data)
{
    Window& control = *static_cast<Window*>(data);
    hostOf(control).deliverPaint(control, cairo);
    gtk::leaveToolkitCallback();
    return FALSE;
}

// The close box and Escape are Cancel, as for every Win32 dialog.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    Window& dialog = *static_cast<Window*>(data);
    hostOf(dialog).deliverCommand(dialog, kIdCancel, kButtonClicked, nullptr);
    gtk::leaveToolkitCallback();
    // TRUE keeps GTK from destroying the window. It only closes if the procedure ends the dialog
    // on the Cancel command.
    return TRUE;
}

// Every other key returns FALSE and goes on to GTK's own handling.
gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    if (event->keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    Window& dialog = *static_cast<Window*>(data);
    hostOf(dialog).deliverCommand(dialog, kIdCancel, kButtonClicked, nullptr);
    gtk::leaveToolkitCallback();
    return TRUE;
}

class CairoPaintContext final : public PaintContext {
public:
    explicit CairoPaintContext(cairo_t* cairo) : cairo_(cairo) {}

    void renderPicture(PictureHandle picture, int x, int y, int width, int height, int32_t sourceX,
                       int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight) override
    {
        // An empty destination or source draws nothing. A negative width or height mirrors its
        // rectangle and is handled with min and abs below.
        if (picture == nullptr || width == 0 || height == 0 || sourceWidth == 0 ||
            sourceHeight == 0) {
            return;
        }
        const HimetricSize whole = pictureHimetricSize(picture);
        const int pixelWidth = gdk_pixbuf_get_width(picture->pixbuf);
        const int pixelHeight = gdk_pixbuf_get_height(picture->pixbuf);
        if (whole.width <= 0 || whole.height <= 0) {
            return;
        }
        // The source rectangle in the picture's own pixels.
        const double left =
            double(std::min(sourceX, sourceX + sourceWidth)) * pixelWidth / whole.width;
        const double top =
            double(std::min(sourceY, sourceY + sourceHeight)) * pixelHeight / whole.height;
        // The source is in the picture's HIMETRIC units, scaled to pixels. For a picture 2000
        // units and 100 pixels wide, sourceX 500 with sourceWidth 1000 gives left 25 and spanX 50.
        const double spanX = std::abs(double(sourceWidth)) * pixelWidth / whole.width;
        const double spanY = std::abs(double(sourceHeight)) * pixelHeight / whole.height;
        const int destinationLeft = std::min(x, x + width);
        const int destinationTop = std::min(y, y + height);
        // The picture is drawn as it is only when exactly one of height and sourceHeight is
        // negative. With both positive or both negative it is flipped vertically below.
        const bool upright = (height < 0) != (sourceHeight < 0);

        // The window's surface is the display's: drawing reaches it.
        gtk::callToolkit([&] {
            cairo_save(cairo_);
            cairo_rectangle(cairo_, destinationLeft, destinationTop, std::abs(width),
                            std::abs(height));
            cairo_clip(cairo_);
            cairo_translate(cairo_, destinationLeft, destinationTop);
            // Makes the source span fill the destination. When flipping, the origin moves to the
            // span's bottom and y is negated before the picture is set.
            cairo_scale(cairo_, std::abs(width) / spanX, std::abs(height) / spanY);
            if (!upright) {
                cairo_translate(cairo_, 0, spanY);
                cairo_scale(cairo_, 1, -1);
            }
            // The negative offsets put the source rectangle's corner at the translated origin, and
            // the clip above keeps anything outside the destination undrawn.
            gdk_cairo_set_source_pixbuf(cairo_, picture->pixbuf, -left, -top);
            cairo_paint(cairo_);
            cairo_restore(cairo_);
        });
    }

private:
    cairo_t* cairo_;
};

// Inside gtk::callToolkit(): the control's text comes made.
GtkWidget* makeControlWidget(Window& control, const ControlTemplate& item, const char* text)
{
    switch (item.controlClass) {
    case ControlClass::PushButton:
    case ControlClass::DefaultPushButton: {
        GtkWidget* button = gtk_button_new_with_label(text);
        // A button takes keyboard focus only if the template gives it the tab-stop style.
        gtk_widget_set_can_focus(button, (item.style & control_style::kTabStop) != 0);
        g_signal_connect(button, "clicked", G_CALLBACK(onButtonClicked), &control);
        return button;
    }
    case ControlClass::StaticText: {
        GtkWidget* label = gtk_label_new(text);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
        // A label must not ask for more room than its place, or the
        // fixed layout grows around it: a one-line label cuts its text
        // short, a taller one wraps it (a long path at any character).
        gtk_label_set_max_width_chars(GTK_LABEL(label), std::max(1, item.width / 4 - 1));
        // item.width / 4 is the label's width in average characters, since one character is four
        // horizontal dialog units. For example, 60 units allow 14 characters, keeping one spare,
        // and max keeps very narrow labels at 1 or more. A height of up to kOneLineHeight units
        // counts as a single line.
        if (item.height <= kOneLineHeight) {
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        } else {
            gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
            gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        }
        return label;
    }
    case ControlClass::StaticPicture: {
        GtkWidget* area = gtk_drawing_area_new();
        g_signal_connect(area, "draw", G_CALLBACK(onPictureDraw), &control);
        return area;
    }
    case ControlClass::Edit: {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), text);
        // A one-character natural width keeps the entry from asking for more than the size request
        // the template gives it.
        gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
        // Enter in the field activates the window's default button, which buildDialog sets.
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_entry_set_has_frame(GTK_ENTRY(entry), (item.style & control_style::kBorder) != 0);
        return entry;
    }
    case ControlClass::RichText: {
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        // Text wraps, so there is never a horizontal bar. The vertical bar appears only with the
        // template's scroll style; otherwise the view still scrolls, but without a bar.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                       (item.style & control_style::kVerticalScroll) != 0
                                           ? GTK_POLICY_AUTOMATIC
                                           : GTK_POLICY_EXTERNAL);
        // A scroll bar that is always there tells that there is more text.
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
        if ((item.style & control_style::kBorder) != 0) {
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
        }
        GtkWidget* view = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view),
                                   (item.style & control_style::kReadOnly) == 0);
        // A read-only view hides its cursor as well as refusing edits.
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view),
                                         (item.style & control_style::kReadOnly) == 0);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 2);
        gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 2);
        gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 1);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
        g_signal_connect(view, "focus-in-event", G_CALLBACK(onTextViewFocusIn), &control);
        gtk_container_add(GTK_CONTAINER(scroller), view);
        gtk_widget_show(view);
        // The control's widget is the scroller. Text, formatting, focus and selection calls reach
        // the view through textView.
        control.textView = view;
        return scroller;
    }
    }
    // A class not handled above still gets a widget, an empty label, so that layout and the show
    // calls have something to work on.
    return gtk_label_new(nullptr);
}

// Gives the toplevel its large and small icons, in that order, skipping absent ones; with neither,
// the list is empty. g_list_free releases only the list nodes, not the pixbufs the icons hold.
void applyIcons(Window& dialog)
{
    // Nothing to do before the dialog is built or after dialogBox has destroyed its widget.
    if (dialog.widget == nullptr) {
        return;
    }
    gtk::callToolkit([&] {
        GList* icons = nullptr;
        for (IconHandle icon : {dialog.largeIcon, dialog.smallIcon}) {
            if (icon != nullptr) {
                icons = g_list_append(icons, icon->pixbuf);
            }
        }
        gtk_window_set_icon_list(GTK_WINDOW(dialog.widget), icons);
        g_list_free(icons);
    });
}

// What a dialog is made of that is made before the toolkit is called.
struct DialogTexts {
    // Made outside the toolkit call. controls lines up by index with dialogTemplate.controls and
    // dialog.controls.
    std::string caption;
    std::string fontName;
    std::string css;
    std::vector<std::string> controls;
};

// Inside gtk::callToolkit(): the toplevel with its controls, not yet shown.
void buildDialog(Window& dialog, const DialogTemplate& dialogTemplate, WindowHandle owner,
                 GtkWindow* parent, const DialogTexts& texts)
{
    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    dialog.widget = toplevel;
    gtk_window_set_title(GTK_WINDOW(toplevel), texts.caption.c_str());
    gtk_window_set_resizable(GTK_WINDOW(toplevel), FALSE);
    gtk_window_set_modal(GTK_WINDOW(toplevel), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(toplevel), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(toplevel), parent);
    }
    // Centred on the screen when the template asks for it or when there is no owner; otherwise
    // centred on the parent.
    gtk_window_set_position(GTK_WINDOW(toplevel), dialogTemplate.centered || owner == nullptr
                                                      ? GTK_WIN_POS_CENTER
                                                      : GTK_WIN_POS_CENTER_ON_PARENT);
    g_signal_connect(toplevel, "delete-event", G_CALLBACK(onDeleteEvent), &dialog);
    g_signal_connect(toplevel, "key-press-event", G_CALLBACK(onKeyPress), &dialog);

    // dialog.style owns the provider until dialogBox unrefs it after destroying the toplevel.
    dialog.style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(dialog.style, texts.css.c_str(), -1, nullptr);
    const BaseUnits units = measureBaseUnits(toplevel, texts.fontName, dialogTemplate.fontPoints);
    // A horizontal dialog unit is a quarter of units.x and a vertical one an eighth of units.y.
    // With units 6 and 13, a control 100 by 50 units becomes 150 by 81 pixels.
    auto pixelsX = [&](int value) { return mulDiv(value, units.x, 4); };
    auto pixelsY = [&](int value) { return mulDiv(value, units.y, 8); };

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, pixelsX(dialogTemplate.width),
                                pixelsY(dialogTemplate.height));
    gtk_container_add(GTK_CONTAINER(toplevel), fixed);
    gtk_widget_show(fixed);

    GtkWidget* defaultButton = nullptr;
    // Index i is valid in dialog.controls and texts.controls because dialogBox filled both in
    // template order.
    for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
        const ControlTemplate& item = dialogTemplate.controls[i];
        Window& control = *dialog.controls[i];
        control.widget = makeControlWidget(control, item, texts.controls[i].c_str());
        gtk_widget_set_size_request(control.widget, pixelsX(item.width), pixelsY(item.height));
        gtk_fixed_put(GTK_FIXED(fixed), control.widget, pixelsX(item.x), pixelsY(item.y));
        // Only the first default push button becomes the window's default.
        if (item.controlClass == ControlClass::DefaultPushButton && defaultButton == nullptr) {
            defaultButton = control.widget;
        }
        gtk_widget_show(control.widget);
    }
    // Applied after every control is added, so that the walk reaches all of them and their inner
    // widgets.
    applyStyle(toplevel, dialog.style);
    if (defaultButton != nullptr) {
        gtk_widget_set_can_default(defaultButton, TRUE);
        gtk_window_set_default(GTK_WINDOW(toplevel), defaultButton);
    }
}

}  // namespace

std::string linuxFontName(const std::wstring& windowsFontName)
{
    // The usual Windows dialog faces become the generic Sans. Any other name passes through as
    // UTF-8, and an empty one also gives Sans.
    static const wchar_t* const kSansFaces[] = {L"MS Sans Serif",  L"MS Shell Dlg",
                                                L"MS Shell Dlg 2", L"Microsoft Sans Serif",
                                                L"Tahoma",         L"System"};
    for (const wchar_t* face : kSansFaces) {
        if (windowsFontName == face) {
            return "Sans";
        }
    }
    return windowsFontName.empty() ? std::string("Sans") : toUtf8(windowsFontName);
}

// A control resolves to its dialog's toplevel. The result is null before the dialog is built and
// after it is torn down.
GtkWindow* GtkDialogHost::toplevelOf(WindowHandle handle)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr) {
        return nullptr;
    }
    Window* dialog = window->dialog != nullptr ? window->dialog : window;
    return dialog->widget != nullptr ? GTK_WINDOW(dialog->widget) : nullptr;
}

// The dialog and its controls are appended to windows_ and stay there after the call, so handles
// given out earlier still resolve. Their null widgets then make later calls no-ops.
intptr_t GtkDialogHost::dialogBox(const DialogTemplate& dialogTemplate, WindowHandle owner,
                                  DialogProc procedure)
{
    windows_.push_back(std::make_unique<Window>(*this, nullptr));
    Window& dialog = *windows_.back();
    dialog.procedure = procedure;
    DialogTexts texts;
    texts.caption = toUtf8(dialogTemplate.caption);
    texts.fontName = linuxFontName(dialogTemplate.fontName);
    texts.css = dialogCss(texts.fontName, dialogTemplate.fontPoints);
    for (const ControlTemplate& item : dialogTemplate.controls) {
        dialog.controls.push_back(std::make_unique<Window>(*this, &dialog));
        Window& control = *dialog.controls.back();
        control.controlId = item.id;
        control.controlClass = item.controlClass;
        texts.controls.push_back(toUtf8(item.text));
    }
    GtkWindow* parent = toplevelOf(owner);
    // If the toolkit could not be called, the procedure never sees kWmInitDialog and the result is
    // -1.
    if (!gtk::callToolkit([&] { buildDialog(dialog, dialogTemplate, owner, parent, texts); })) {
        return -1;
    }

    // The procedure may already call endDialog here, and then the window is never shown or run.
    procedure(&dialog, kWmInitDialog, 0, 0);
    if (!dialog.ended) {
        gtk::callToolkit([&] {
            gtk_widget_show(dialog.widget);
            dialog.loop = g_main_loop_new(nullptr, FALSE);
            // Runs until deliverCommand or endDialog quits it once the dialog has ended.
            g_main_loop_run(dialog.loop);
            g_main_loop_unref(dialog.loop);
        });
        // A loop left by a lost display stays as it was: nothing runs it
        // again.
        dialog.loop = nullptr;
    }
    // A lost display makes the result -1, whatever endDialog recorded.
    if (gtk::displayGone()) {
        dialog.ended = true;
        dialog.endResult = -1;
    }
    // Sent before the widgets are destroyed, so the procedure can still read its controls.
    procedure(&dialog, kWmDestroy, 0, 0);

    gtk::callToolkit([&] {
        gtk_widget_destroy(dialog.widget);
        g_object_unref(dialog.style);
    });
    dialog.style = nullptr;
    dialog.widget = nullptr;
    // With widget null, every method here returns early for these handles, instead of touching
    // destroyed widgets.
    for (std::unique_ptr<Window>& control : dialog.controls) {
        control->widget = nullptr;
        control->textView = nullptr;
    }
    // Let the window system take the window away before the caller goes on.
    gtk::callToolkit([] { letPendingEventsRun(); });
    return dialog.endResult;
}

// Commands are dropped after the end, during another command (letPendingEventsRun can deliver a
// click then) and when there is no widget. Because endDialog does not quit the loop inside a
// command, the loop is quit here once the handler has ended the dialog.
void GtkDialogHost::deliverCommand(Window& dialog, int controlId, unsigned notification,
                                   Window* control)
{
    if (dialog.ended || dialog.inCommand || dialog.widget == nullptr) {
        return;
    }
    dialog.inCommand = true;
    dialog.procedure(&dialog, kWmCommand,
                     makeWordParam(static_cast<unsigned>(controlId), notification),
                     handleParam(control));
    dialog.inCommand = false;
    if (dialog.ended && dialog.loop != nullptr) {
        gtk::callToolkit([&] { g_main_loop_quit(dialog.loop); });
    }
}

void GtkDialogHost::deliverPaint(Window& control, cairo_t* cairo)
{
    Window& dialog = *control.dialog;
    if (dialog.procedure == nullptr || dialog.widget == nullptr) {
        return;
    }
    CairoPaintContext context(cairo);
    // The previous values are restored afterwards, so a paint that starts during another paint
    // leaves the outer one intact.
    Window* previousControl = dialog.paintingControl;
    PaintContext* previousContext = dialog.paintContext;
    dialog.paintingControl = &control;
    dialog.paintContext = &context;
    // During this call beginPaint hands out the context, and only for this control.
    dialog.procedure(&dialog, kWmPaint, 0, 0);
    dialog.paintingControl = previousControl;
    dialog.paintContext = previousContext;
}

bool GtkDialogHost::endDialog(WindowHandle handle, intptr_t result)
{
    Window* dialog = gtkWindow(handle);
    // Only a built dialog can be ended, not a control. The first result recorded wins over later
    // calls.
    if (dialog == nullptr || dialog->dialog != nullptr || dialog->widget == nullptr) {
        return false;
    }
    if (!dialog->ended) {
        dialog->ended = true;
        dialog->endResult = result;
    }
    // Inside a command the loop is left once the handler returns.
    if (dialog->loop != nullptr && !dialog->inCommand) {
        gtk::callToolkit([&] { g_main_loop_quit(dialog->loop); });
    }
    return true;
}

WindowHandle GtkDialogHost::dialogItem(WindowHandle handle, int controlId)
{
    Window* dialog = gtkWindow(handle);
    // kNoControlId never matches a control.
    if (dialog == nullptr || controlId == kNoControlId) {
        return nullptr;
    }
    for (const std::unique_ptr<Window>& control : dialog->controls) {
        if (control->controlId == controlId) {
            return control.get();
        }
    }
    return nullptr;
}

void GtkDialogHost::setWindowText(WindowHandle handle, const std::wstring& text)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr || window->widget == nullptr) {
        return;
    }
    const std::string utf8 = toUtf8(text);
    gtk::callToolkit([&] {
        if (window->dialog == nullptr) {
            gtk_window_set_title(GTK_WINDOW(window->widget), utf8.c_str());
            return;
        }
        switch (window->controlClass) {
        case ControlClass::PushButton:
        case ControlClass::DefaultPushButton:
            gtk_button_set_label(GTK_BUTTON(window->widget), utf8.c_str());
            break;
        case ControlClass::StaticText:
            gtk_label_set_text(GTK_LABEL(window->widget), utf8.c_str());
            break;
        case ControlClass::Edit:
            gtk_entry_set_text(GTK_ENTRY(window->widget), utf8.c_str());
            break;
        case ControlClass::RichText:
            // widget is the scroller for rich text, so the text goes to the view's buffer.
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(window->textView)),
                                     utf8.c_str(), -1);
            break;
        case ControlClass::StaticPicture:
            break;
        }
        // A status text set while a handler holds the loop would otherwise
        // only show once the handler is done.
        if (window->dialog->inCommand) {
            letPendingEventsRun();
        }
    });
}

std::wstring GtkDialogHost::windowText(WindowHandle handle)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr || window->widget == nullptr) {
        return {};
    }
    const char* text = nullptr;
    gchar* whole = nullptr;
    // read is false when the toolkit was not called. The GTK strings belong to the widgets, so
    // they are converted before returning, and only the copied rich text is freed.
    const bool read = gtk::callToolkit([&] {
        if (window->dialog == nullptr) {
            text = gtk_window_get_title(GTK_WINDOW(window->widget));
            return;
        }
        switch (window->controlClass) {
        case ControlClass::PushButton:
        case ControlClass::DefaultPushButton:
            text = gtk_button_get_label(GTK_BUTTON(window->widget));
            break;
        case ControlClass::StaticText:
            text = gtk_label_get_text(GTK_LABEL(window->widget));
            break;
        case ControlClass::Edit:
            text = gtk_entry_get_text(GTK_ENTRY(window->widget));
            break;
        case ControlClass::RichText: {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(window->textView));
            GtkTextIter start;
            GtkTextIter end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            whole = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            text = whole;
            break;
        }
        case ControlClass::StaticPicture:
            break;
        }
    });
    std::wstring result = read && text != nullptr ? fromUtf8(text) : std::wstring();
    g_free(whole);
    return result;
}

void GtkDialogHost::showWindow(WindowHandle handle, ShowCommand command)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr || window->widget == nullptr) {
        return;
    }
    Window* dialog = window->dialog != nullptr ? window->dialog : window;
    gtk::callToolkit([&] {
        switch (command) {
        case ShowCommand::Hide:
            gtk_widget_hide(window->widget);
            break;
        case ShowCommand::Show:
            gtk_widget_show(window->widget);
            break;
        case ShowCommand::Restore:
            gtk_widget_show(window->widget);
            // Restoring a toplevel also de-iconifies and raises it; a control is only shown.
            if (window->dialog == nullptr) {
                gtk_window_deiconify(GTK_WINDOW(window->widget));
                gtk_window_present(GTK_WINDOW(window->widget));
            }
            break;
        }
        // The caller may block next (the update run waits for its installer
        // with the dialog hidden): the change has to reach the screen first.
        gdk_display_flush(gtk_widget_get_display(window->widget));
        if (dialog->inCommand) {
            letPendingEventsRun();
        }
    });
}

void GtkDialogHost::setFocus(WindowHandle handle)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr || window->widget == nullptr) {
        return;
    }
    gtk::callToolkit([&] {
        if (window->dialog == nullptr) {
            if (gtk_widget_get_visible(window->widget)) {
                gtk_window_present(GTK_WINDOW(window->widget));
            }
            return;
        }
        // A rich text control focuses its inner view rather than the scroller.
        gtk_widget_grab_focus(window->textView != nullptr ? window->textView : window->widget);
    });
}

void GtkDialogHost::bringWindowToTop(WindowHandle handle)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr || window->dialog != nullptr || window->widget == nullptr) {
        return;
    }
    gtk::callToolkit([&] {
        if (gtk_widget_get_visible(window->widget)) {
            gtk_window_present(GTK_WINDOW(window->widget));
        }
    });
}

void GtkDialogHost::setFormattedText(WindowHandle handle, const FormattedText& text)
{
    Window* window = gtkWindow(handle);
    if (window != nullptr && window->textView != nullptr) {
        fillTextView(GTK_TEXT_VIEW(window->textView), text);
    }
}

void GtkDialogHost::hideSelection(WindowHandle handle, bool hide)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr || window->textView == nullptr) {
        return;
    }
    gtk::callToolkit([&] {
        GtkStyleContext* style = gtk_widget_get_style_context(window->textView);
        if (hide) {
            gtk_style_context_add_class(style, kSelectionHiddenClass);
        } else {
            gtk_style_context_remove_class(style, kSelectionHiddenClass);
        }
    });
}

// Controls take no icon. The previous icon of that kind is returned, and the new one is applied at
// once.
IconHandle GtkDialogHost::setWindowIcon(WindowHandle handle, IconKind kind, IconHandle icon)
{
    Window* window = gtkWindow(handle);
    if (window == nullptr || window->dialog != nullptr) {
        return nullptr;
    }
    IconHandle& slot = kind == IconKind::Small ? window->smallIcon : window->largeIcon;
    IconHandle previous = slot;
    slot = icon;
    applyIcons(*window);
    return previous;
}

void GtkDialogHost::lookAtDisplay()
{
    // Called only to make the display check happen; the answer is not used.
    gtk::displayGone();
}

PaintContext* GtkDialogHost::beginPaint(WindowHandle handle)
{
    Window* control = gtkWindow(handle);
    // Gives a context only while deliverPaint is painting this very control, and null otherwise.
    if (control == nullptr || control->dialog == nullptr ||
        control->dialog->paintingControl != control) {
        return nullptr;
    }
    return control->dialog->paintContext;
}

// Nothing to release: the context lives on deliverPaint's stack.
void GtkDialogHost::endPaint(WindowHandle, PaintContext*) {}

void GtkDialogHost::invalidateWindow(WindowHandle handle)
{
    Window* window = gtkWindow(handle);
    if (window != nullptr && window->widget != nullptr) {
        gtk::callToolkit([&] { gtk_widget_queue_draw(window->widget); });
    }
}

PixelsPerInch GtkDialogHost::pixelsPerInch(WindowHandle handle)
{
    Window* window = gtkWindow(handle);
    double resolution = -1.0;
    gtk::callToolkit([&] {
        GdkScreen* screen = window != nullptr && window->widget != nullptr
                                ? gtk_widget_get_screen(window->widget)
                                : gdk_screen_get_default();
        if (screen != nullptr) {
            resolution = gdk_screen_get_resolution(screen);
        }
    });
    // With no positive resolution, the value-initialised result is returned.
    if (resolution <= 0) {
        return {};
    }
    // Rounded to the nearest whole dot, so 96.4 gives 96 both across and down.
    const int dots = static_cast<int>(std::lround(resolution));
    return {dots, dots};
}

}  // namespace platform
