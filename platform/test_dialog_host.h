// A dialog host without a display, for tests: it keeps what a dialog would
// show (texts, visibility, focus, icons, paintings, end results) and lets a
// test act as the user, one script per dialog that opens.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/message_box.h"

namespace platform {

class TestDialogHost final : public DialogHost, public MessageBoxBackend {
public:
    struct RenderCall {
        PictureHandle picture = nullptr;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int32_t sourceX = 0;
        int32_t sourceY = 0;
        int32_t sourceWidth = 0;
        int32_t sourceHeight = 0;
    };

    struct Window : WindowObject {
        Window(DialogHost& owner, Window* parentDialog) : WindowObject(owner), dialog(parentDialog)
        {}

        Window* dialog;  // for a control: its dialog; for a dialog: null
        int resourceId = 0;
        int controlId = kNoControlId;
        ControlClass controlClass = ControlClass::StaticText;
        DialogProc procedure = nullptr;
        std::wstring text;
        std::optional<FormattedText> formattedText;
        bool visible = false;
        std::vector<ShowCommand> showCommands;
        bool broughtToTop = false;
        bool selectionHidden = false;
        IconHandle smallIcon = nullptr;
        IconHandle largeIcon = nullptr;
        std::vector<RenderCall> renderCalls;
        bool ended = false;
        intptr_t endResult = 0;
        bool destroyed = false;
        std::vector<std::unique_ptr<Window>> controls;
    };

    struct FolderBrowserRequest {
        WindowHandle owner = nullptr;
        std::wstring title;
        uint32_t flags = 0;
    };

    using Script = std::function<void(WindowHandle dialog)>;

    // Installs itself as dialog host and message-box backend; the
    // destructor puts back what was there.
    TestDialogHost();
    ~TestDialogHost() override;

    // The next dialog of that resource runs this script after its
    // initialisation; a dialog still open when its script returns (or that
    // has none) is cancelled as the close box would.
    void onDialog(int resourceId, Script script);
    // The answer to the next folder browser; without one it is cancelled.
    void answerFolderBrowser(std::optional<std::wstring> folder);
    void setPixelsPerInch(PixelsPerInch resolution) { resolution_ = resolution; }
    // The display goes away (reported as ":test"): from then on every
    // dialog that runs ends with -1 once its script returns, as the GTK
    // host ends it, and none starts. The host keeps recording.
    void loseDisplay();

    // Acting as the user: a click (or another notification) of a control.
    intptr_t command(WindowHandle dialog, int controlId, unsigned notification = kButtonClicked);
    // The host drawing the dialog's picture areas.
    intptr_t paint(WindowHandle dialog);
    intptr_t send(WindowHandle dialog, unsigned message, WordParam wordParam, LongParam longParam);

    // Everything made so far stays inspectable until the host goes.
    static Window& state(WindowHandle window) { return static_cast<Window&>(*window); }
    const std::vector<WindowHandle>& dialogs() const { return dialogs_; }
    // The last dialog made from that resource; nothing when none was.
    WindowHandle lastDialog(int resourceId) const;
    WindowHandle focus() const { return focus_; }
    const std::vector<MessageBoxRequest>& boxes() const { return boxes_; }
    const std::vector<FolderBrowserRequest>& folderBrowsers() const { return folderBrowsers_; }

    // DialogHost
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
    void lookAtDisplay() override {}

    // MessageBoxBackend
    void show(const MessageBoxRequest& request) override;

private:
    class Recorder;

    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<WindowHandle> dialogs_;
    std::map<int, std::deque<Script>> scripts_;
    std::deque<std::optional<std::wstring>> folderAnswers_;
    std::vector<FolderBrowserRequest> folderBrowsers_;
    std::vector<MessageBoxRequest> boxes_;
    std::unique_ptr<Recorder> recorder_;
    WindowHandle focus_ = nullptr;
    PixelsPerInch resolution_;
    bool displayLost_ = false;
    DialogHost* previousHost_ = nullptr;
    MessageBoxBackend* previousBoxes_ = nullptr;
};

}  // namespace platform
