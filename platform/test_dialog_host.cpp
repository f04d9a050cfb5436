/*
 * Runs each dialog to its end inside dialogBox. It builds the dialog and its controls as Window
 * objects, sends initialisation and plays the next script queued for the dialog's resource. It
 * then ends, destroys and unfocuses the dialog before returning its result. The host keeps every
 * Window, so tests can still read them after the dialog closes.
 */
#include "platform/test_dialog_host.h"

namespace platform {

// Render calls made while no control is being painted are dropped.
class TestDialogHost::Recorder final : public PaintContext {
public:
    void renderPicture(PictureHandle picture, int x, int y, int width, int height, int32_t sourceX,
                       int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight) override
    {
        if (target != nullptr) {
            target->renderCalls.push_back(
                {picture, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight});
        }
    }

    Window* target = nullptr;
};

TestDialogHost::TestDialogHost() : recorder_(std::make_unique<Recorder>())
{
    previousHost_ = setDialogHost(this);
    previousBoxes_ = setMessageBoxBackend(this);
}

TestDialogHost::~TestDialogHost()
{
    setDialogHost(previousHost_);
    setMessageBoxBackend(previousBoxes_);
    forgetDisplayLoss();
}

void TestDialogHost::loseDisplay()
{
    displayLost_ = true;
    reportDisplayLoss(L":test");
}

// Scripts queue per resource: two scripts for one resource serve its next two dialogs, in order.
void TestDialogHost::onDialog(int resourceId, Script script)
{
    scripts_[resourceId].push_back(std::move(script));
}

void TestDialogHost::answerFolderBrowser(std::optional<std::wstring> folder)
{
    folderAnswers_.push_back(std::move(folder));
}

intptr_t TestDialogHost::send(WindowHandle dialog, unsigned message, WordParam wordParam,
                              LongParam longParam)
{
    Window& window = state(dialog);
    // A dialog that dialogBox has finished is destroyed, so a message sent to it later returns
    // kFalse without reaching its procedure.
    if (window.destroyed || window.procedure == nullptr) {
        return kFalse;
    }
    return window.procedure(dialog, message, wordParam, longParam);
}

intptr_t TestDialogHost::command(WindowHandle dialog, int controlId, unsigned notification)
{
    // The control's handle travels in longParam; it is null when the dialog has no control with
    // that id.
    return send(dialog, kWmCommand, makeWordParam(static_cast<unsigned>(controlId), notification),
                handleParam(dialogItem(dialog, controlId)));
}

intptr_t TestDialogHost::paint(WindowHandle dialog)
{
    return send(dialog, kWmPaint, 0, 0);
}

WindowHandle TestDialogHost::lastDialog(int resourceId) const
{
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
        if (state(*it).resourceId == resourceId) {
            return *it;
        }
    }
    return nullptr;
}

intptr_t TestDialogHost::dialogBox(const DialogTemplate& dialogTemplate, WindowHandle,
                                   DialogProc procedure)
{
    // Owned by windows_, so the handle stays valid after the dialog closes; the owner argument is
    // not used.
    auto made = std::make_unique<Window>(*this, nullptr);
    Window& dialog = *made;
    windows_.push_back(std::move(made));
    dialogs_.push_back(&dialog);
    dialog.resourceId = dialogTemplate.resourceId;
    dialog.procedure = procedure;
    dialog.text = dialogTemplate.caption;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        auto item = std::make_unique<Window>(*this, &dialog);
        item->controlId = control.id;
        item->controlClass = control.controlClass;
        item->text = control.text;
        item->visible = true;
        dialog.controls.push_back(std::move(item));
    }

    procedure(&dialog, kWmInitDialog, 0, 0);
    // A dialog ended during kWmInitDialog never becomes visible, and its script is neither run nor
    // used up.
    if (!dialog.ended) {
        dialog.visible = true;
        auto scripts = scripts_.find(dialogTemplate.resourceId);
        if (scripts != scripts_.end() && !scripts->second.empty()) {
            Script script = std::move(scripts->second.front());
            scripts->second.pop_front();
            script(&dialog);
        }
    }
    // A lost display overrides even a result the script set: a script that ends the dialog with 1
    // still yields -1.
    if (displayLost_) {
        dialog.ended = true;
        dialog.endResult = -1;
    }
    // Cancel goes to the procedure first; only if the dialog is still open after that is it ended
    // with -1.
    if (!dialog.ended) {
        command(&dialog, kIdCancel);
    }
    if (!dialog.ended) {
        endDialog(&dialog, -1);
    }
    procedure(&dialog, kWmDestroy, 0, 0);
    dialog.destroyed = true;
    dialog.visible = false;
    // Focus on the dialog or on one of its controls is dropped, so focus() does not point into a
    // closed dialog.
    if (focus_ == &dialog || (focus_ != nullptr && state(focus_).dialog == &dialog)) {
        focus_ = nullptr;
    }
    return dialog.endResult;
}

bool TestDialogHost::endDialog(WindowHandle dialog, intptr_t result)
{
    Window& window = state(dialog);
    // Controls and destroyed dialogs cannot be ended. The first result is kept: a later call still
    // returns true but leaves endResult alone.
    if (window.dialog != nullptr || window.destroyed) {
        return false;
    }
    if (!window.ended) {
        window.ended = true;
        window.endResult = result;
    }
    return true;
}

WindowHandle TestDialogHost::dialogItem(WindowHandle dialog, int controlId)
{
    for (const std::unique_ptr<Window>& control : state(dialog).controls) {
        // kNoControlId never matches, so controls without an id cannot be looked up.
        if (control->controlId == controlId && controlId != kNoControlId) {
            return control.get();
        }
    }
    return nullptr;
}

void TestDialogHost::setWindowText(WindowHandle window, const std::wstring& text)
{
    state(window).text = text;
}

std::wstring TestDialogHost::windowText(WindowHandle window)
{
    return state(window).text;
}

void TestDialogHost::showWindow(WindowHandle window, ShowCommand command)
{
    Window& target = state(window);
    target.showCommands.push_back(command);
    // Every command is logged, and any command but Hide counts as shown.
    target.visible = command != ShowCommand::Hide;
}

void TestDialogHost::setFocus(WindowHandle window)
{
    focus_ = window;
}

void TestDialogHost::bringWindowToTop(WindowHandle window)
{
    state(window).broughtToTop = true;
}

void TestDialogHost::setFormattedText(WindowHandle control, const FormattedText& text)
{
    state(control).formattedText = text;
}

void TestDialogHost::hideSelection(WindowHandle control, bool hide)
{
    state(control).selectionHidden = hide;
}

IconHandle TestDialogHost::setWindowIcon(WindowHandle window, IconKind kind, IconHandle icon)
{
    // Returns the icon the slot held before, which is null the first time.
    IconHandle& slot = kind == IconKind::Small ? state(window).smallIcon : state(window).largeIcon;
    IconHandle previous = slot;
    slot = icon;
    return previous;
}

PaintContext* TestDialogHost::beginPaint(WindowHandle control)
{
    recorder_->target = &state(control);
    // Only the latest painting's calls are kept.
    recorder_->target->renderCalls.clear();
    return recorder_.get();
}

void TestDialogHost::endPaint(WindowHandle, PaintContext*)
{
    recorder_->target = nullptr;
}

void TestDialogHost::invalidateWindow(WindowHandle) {}

PixelsPerInch TestDialogHost::pixelsPerInch(WindowHandle)
{
    return resolution_;
}

std::optional<std::wstring>
TestDialogHost::browseForFolder(WindowHandle owner, const std::wstring& title, uint32_t flags)
{
    // Recorded even when no answer is queued; in that case the browser counts as cancelled.
    folderBrowsers_.push_back({owner, title, flags});
    if (folderAnswers_.empty()) {
        return std::nullopt;
    }
    std::optional<std::wstring> answer = std::move(folderAnswers_.front());
    folderAnswers_.pop_front();
    return answer;
}

void TestDialogHost::show(const MessageBoxRequest& request)
{
    boxes_.push_back(request);
}

}  // namespace platform
