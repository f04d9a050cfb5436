#include "pakbin/main_dialog.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "pakbin/dialog_templates.h"
#include "pakbin/folder_utilities.h"
#include "pakbin/launcher_resources.h"
#include "pakbin/log_files.h"
#include "pakbin/message_text.h"
#include "pakbin/payload_extraction.h"
#include "pakbin/picture_view.h"
#include "pakbin/rtf_reader.h"
#include "pakbin/run_state.h"
#include "pakbin/string_utilities.h"
#include "pakbin/update_run.h"
#include "platform/folder_browser.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/painting.h"
#include "platform/stop_request.h"
#include "platform/text_encoding.h"
#include "platform/window_icons.h"

namespace pakbin {

namespace {

using platform::kFalse;
using platform::kTrue;
using platform::WindowHandle;

constexpr std::size_t kSubfolderCapacity = 1024;
constexpr std::size_t kDefaultFolderCapacity = 1024;
// The folder dialog's edit is read into a text of this size.
constexpr std::size_t kFolderEditCapacity = 1024;
// Extract Only hands the chosen folder, quotes included, on in a
// path-sized text.
constexpr std::size_t kExtractFolderCopyCapacity = kMaxPath;
constexpr int kLargeIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr const wchar_t* kDriverFilesFolder = L"Vantor/DriverFiles";
constexpr const wchar_t* kBrowseTitle = L"Browse for Folder";
// Update results after which the dialog closes by itself instead of
// offering Finish: 6 means the system restarts as the launcher ends.
constexpr int32_t kRestartingCode = 6;
constexpr int32_t kCloseAfterUpdateCode = 7;

MainDialogActions& actions()
{
    static MainDialogActions current{runUpdate, extractToFolder};
    return current;
}

// Held from the dialog's start until it is destroyed.
platform::IconHandle gLargeIcon = nullptr;
platform::IconHandle gSmallIcon = nullptr;
// Install or Extract Only has run to its end and left its result in
// runState().exitCode.
bool gActionEnded = false;

std::wstring dialogCaption()
{
    if (std::optional<std::wstring> caption = readRcdataWideText(rcdata::kCaption)) {
        return *caption;
    }
    return kDefaultCaption;
}

void setIcons(WindowHandle window)
{
    if (std::optional<std::string> bytes = readIconResource(kLargeIconResource)) {
        gLargeIcon = platform::loadIconImage(*bytes, kLargeIconSize);
        if (gLargeIcon != nullptr) {
            platform::setWindowIcon(window, platform::IconKind::Large, gLargeIcon);
        }
    }
    if (std::optional<std::string> bytes = readIconResource(kSmallIconResource)) {
        gSmallIcon = platform::loadIconImage(*bytes, kSmallIconSize);
        if (gSmallIcon != nullptr) {
            platform::setWindowIcon(window, platform::IconKind::Small, gSmallIcon);
        }
    }
}

void releaseIcons(WindowHandle window)
{
    if (gLargeIcon != nullptr) {
        platform::setWindowIcon(window, platform::IconKind::Large, nullptr);
        platform::destroyIcon(gLargeIcon);
        gLargeIcon = nullptr;
    }
    if (gSmallIcon != nullptr) {
        platform::setWindowIcon(window, platform::IconKind::Small, nullptr);
        platform::destroyIcon(gSmallIcon);
        gSmallIcon = nullptr;
    }
}

void initMainDialog(WindowHandle window)
{
    addPicture(platform::dialogItem(window, main_dialog::kPictureArea), kPictureResource, 0, 0);
    platform::setDialogItemText(window, main_dialog::kStatusLine, L"");
    setIcons(window);
    platform::setDialogItemText(window, main_dialog::kInstallButton, messageText(msg::kInstall));
    platform::setDialogItemText(window, main_dialog::kExtractButton, messageText(msg::kExtract));
    platform::setWindowText(window, dialogCaption());

    WindowHandle description = platform::dialogItem(window, main_dialog::kDescription);
    if (std::optional<std::string> text = readRcdataText(rcdata::kDescription)) {
        platform::setFormattedText(description, readRtf(*text));
    } else {
        platform::showWindow(description, platform::ShowCommand::Hide);
    }

    platform::setDialogItemText(window, main_dialog::kMakerNotice, messageText(msg::kMakerNotice));
    platform::setFocus(window);
}

void showResultBox(WindowHandle owner, const wchar_t* text, const wchar_t* caption)
{
    platform::MessageBoxRequest box;
    box.owner = owner;
    box.text = text;
    box.caption = caption;
    box.icon = platform::BoxIcon::None;
    platform::showMessageBox(box);
}

// While an action runs, a request to end the launcher lets it finish or
// undo what it began (the installer ends, the temporary folder goes); then
// the dialog ends, and the launcher with the action's result. True when
// that happened. An idle dialog ends on such a request at once, as any
// program does: it has nothing to undo.
bool stoppedDuring(const std::function<void()>& action)
{
    platform::watchStopRequests();
    action();
    if (platform::stopRequested()) {
        return true;
    }
    platform::endStopRequestWatch();
    return false;
}

void pressInstall(WindowHandle window)
{
    RunState& state = runState();
    if (state.installDone) {
        platform::endDialog(window, 1);
        return;
    }
    const bool stopped = stoppedDuring([&] { state.exitCode = actions().runUpdate(window, true); });
    gActionEnded = true;
    // With the display gone, so is whoever pressed Install: there is
    // nobody to show Finish to, and the launcher ends with the run's code.
    if (stopped || platform::displayLost()) {
        platform::endDialog(window, 1);
        return;
    }
    platform::setDialogItemText(window, main_dialog::kStatusLine, L"");
    platform::setDialogItemText(window, main_dialog::kInstallButton, messageText(msg::kFinish));
    state.installDone = true;
    // What the button reads now, from the window itself: the one trace the
    // dialog leaves for whoever watches standard output.
    const std::string label = platform::toUtf8(
        platform::dialogItemText(window, main_dialog::kInstallButton, kMessageCapacity));
    std::fprintf(stdout,
                 "(pakbin>> mainDialogProc):  Install done, exit code %d, button reads \"%s\".\n",
                 static_cast<int>(state.exitCode), label.c_str());
    std::fflush(stdout);
    if (state.exitCode == kRestartingCode || state.exitCode == kCloseAfterUpdateCode) {
        platform::endDialog(window, 1);
    }
}

void pressExtract(WindowHandle window)
{
    RunState& state = runState();
    if (platform::dialogBox(folderDialogTemplate(), window, folderDialogProc) != 1) {
        return;
    }
    const std::wstring folder = state.extractFolder;
    bool stopped = false;
    // A folder that does not fit the copy is not cut short into another
    // folder: it fails as an extraction would.
    if (folder.size() >= kExtractFolderCopyCapacity) {
        state.exitCode = 1;
    } else {
        stopped =
            stoppedDuring([&] { state.exitCode = actions().extractToFolder(nullptr, folder); });
    }
    gActionEnded = true;
    if (stopped || platform::displayLost()) {
        platform::endDialog(window, 1);
        return;
    }
    platform::setDialogItemText(window, main_dialog::kStatusLine, L"");
    if (state.exitCode != 0) {
        platform::setDialogItemText(window, main_dialog::kStatusLine,
                                    messageText(msg::kUnableToExtract, {folder}));
        showResultBox(window, L"Package Content Extraction Failed", L"Error");
    } else {
        showResultBox(window, L"Package Content Extracted Successfully", L"Info");
    }
}

intptr_t mainDialogCommand(WindowHandle window, unsigned controlId, platform::LongParam source)
{
    switch (controlId) {
    case main_dialog::kInstallButton:
        pressInstall(window);
        return kTrue;
    case main_dialog::kExtractButton:
        pressExtract(window);
        return kTrue;
    case platform::kIdCancel:
        platform::endDialog(window, 1);
        return kTrue;
    case main_dialog::kDescription: {
        WindowHandle description = platform::dialogItem(window, main_dialog::kDescription);
        if (platform::paramHandle(source) != description) {
            return kFalse;
        }
        platform::hideSelection(description, true);
        return kTrue;
    }
    default:
        return kFalse;
    }
}

}  // namespace

intptr_t mainDialogProc(WindowHandle window, unsigned message, platform::WordParam wordParam,
                        platform::LongParam longParam)
{
    RunState& state = runState();
    state.mainDialogWindow = window;
    switch (message) {
    case platform::kWmInitDialog:
        initMainDialog(window);
        return kTrue;
    case platform::kWmPaint: {
        WindowHandle area = platform::dialogItem(window, main_dialog::kPictureArea);
        platform::PaintContext* context = platform::beginPaint(area);
        paintPictures(area, context);
        platform::endPaint(area, context);
        return kFalse;
    }
    case platform::kWmDestroy:
        releaseIcons(window);
        freePictures(platform::dialogItem(window, main_dialog::kPictureArea));
        platform::postQuitMessage(state.exitCode);
        return kTrue;
    case platform::kWmQueryEndSession:
    case platform::kWmEndSession:
        return kTrue;
    case platform::kWmCommand:
        return mainDialogCommand(window, platform::lowWord(wordParam), longParam);
    default:
        return kFalse;
    }
}

intptr_t folderDialogProc(WindowHandle window, unsigned message, platform::WordParam wordParam,
                          platform::LongParam)
{
    if (message == platform::kWmInitDialog) {
        platform::setWindowText(window, dialogCaption());
        platform::bringWindowToTop(window);
        std::wstring folder;
        if (defaultExtractFolder(folder, kDefaultFolderCapacity) != 0) {
            platform::setDialogItemText(window, folder_dialog::kFolder, folder);
            platform::setFocus(window);
        }
        return kFalse;
    }
    if (message != platform::kWmCommand) {
        return kFalse;
    }
    switch (platform::lowWord(wordParam)) {
    case folder_dialog::kOk: {
        const std::wstring typed =
            platform::dialogItemText(window, folder_dialog::kFolder, kFolderEditCapacity);
        runState().extractFolder = kDoubleQuote + typed + kDoubleQuote;
        platform::endDialog(window, 1);
        return kTrue;
    }
    case folder_dialog::kCancel:
        platform::endDialog(window, 2);
        return kTrue;
    case folder_dialog::kBrowse: {
        std::optional<std::wstring> chosen =
            platform::browseForFolder(window, kBrowseTitle, platform::kBrowseNoNewFolderButton);
        if (!chosen) {
            return kFalse;
        }
        platform::setDialogItemText(window, folder_dialog::kFolder, *chosen);
        return kTrue;
    }
    default:
        return kTrue;
    }
}

MainDialogActions setMainDialogActions(MainDialogActions replacement)
{
    MainDialogActions previous = actions();
    actions() = std::move(replacement);
    return previous;
}

int defaultExtractFolderFor(const std::wstring& modulePath,
                            const std::optional<std::string>& subfolderName, std::wstring& output,
                            std::size_t size)
{
    if (size == 0 || modulePath.size() >= kModulePathCapacity) {
        return 0;
    }
    std::wstring path = modulePath;
    for (wchar_t& c : path) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    const std::size_t extension = path.find(L".exe");
    if (extension != std::wstring::npos) {
        path.resize(extension);
    }
    const std::size_t separator = path.rfind(kPathSeparator);
    if (separator == std::wstring::npos) {
        return 0;
    }
    const std::wstring packageName = path.substr(separator + 1);

    std::wstring subfolder;
    if (subfolderName) {
        if (narrowToWide(*subfolderName, subfolder, kSubfolderCapacity) < 0) {
            return 0;
        }
    } else {
        subfolder = kDefaultSubfolderName;
    }

    std::wstring drive;
    getSystemDrive(drive);  // unset: the file-system root

    std::wstring folder = drive + kPathSeparator + kDriverFilesFolder + kPathSeparator + subfolder +
                          kPathSeparator + packageName;
    if (folder.size() >= size) {
        return 0;
    }
    output = folder;
    return 1;
}

int defaultExtractFolder(std::wstring& output, std::size_t size)
{
    std::optional<std::wstring> modulePath = platform::ownModulePath();
    if (!modulePath) {
        return 0;
    }
    return defaultExtractFolderFor(*modulePath, readRcdataText(rcdata::kSubfolderName), output,
                                   size);
}

namespace {

// The display can go at any moment (its X server ended, an ssh -X
// connection dropped, the session was logged out). Whatever runs then goes
// on without it, as after a request to end: an extraction stops, an
// installer that runs is waited for, the temporary folder goes; the logs
// and standard error say why the dialog went.
void reportDisplayLoss(const std::wstring& displayName)
{
    const std::wstring text = messageText(msg::kDisplayLost, {displayName});
    writeToLogs(text);
    std::fprintf(stderr, "pakrun: %s\n", platform::toUtf8(text).c_str());
    std::fflush(stderr);
}

}  // namespace

void runMainDialog()
{
    gActionEnded = false;
    platform::setDisplayLossHandler(reportDisplayLoss);
    if (!platform::startWindowing()) {
        if (!platform::displayLost()) {
            std::fputs("pakrun: no display to show the package dialog on (DISPLAY is not set or "
                       "cannot be opened); run with /s to install without the dialog\n",
                       stderr);
        }
        runState().exitCode = 1;
        return;
    }
    // A display lost before any action ended leaves a package that did
    // nothing it was started for; after one, its result stands, as when
    // the dialog is closed.
    if (platform::dialogBox(mainDialogTemplate(), nullptr, mainDialogProc) == -1 &&
        platform::displayLost() && !gActionEnded) {
        runState().exitCode = 1;
    }
}

}  // namespace pakbin
