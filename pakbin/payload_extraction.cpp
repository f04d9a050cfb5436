#include "pakbin/payload_extraction.h"

#include <string_view>

#include "pakbin/folder_utilities.h"
#include "pakbin/log_files.h"
#include "pakbin/message_text.h"
#include "pakbin/run_state.h"
#include "pakbin/string_utilities.h"
#include "pakbin/unzip_library.h"
#include "platform/dialogs.h"
#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/stop_request.h"
#include "platform/text_encoding.h"
#include "platform/window_text.h"

namespace pakbin {

namespace {

// Set at the start of every extraction and read by the print callback,
// which the library calls without a way to hand it state.
platform::WindowHandle gProgressWindow = nullptr;

constexpr std::string_view kInflatingMarker = "inflating:";

void messageCallback(const MemberReport&) {}

}  // namespace

uint32_t extractionMessageId(int libraryCode)
{
    switch (libraryCode) {
    case unzip_code::kOk:
        return msg::kAllFilesExtracted;
    case unzip_code::kWarning:
        return msg::kExtractWarning;
    case unzip_code::kArchiveError:
    case unzip_code::kSevereArchiveError:
        return msg::kArchiveError;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return msg::kInsufficientMemory;
    case unzip_code::kArchiveNotFound:
        return msg::kArchiveNotFound;
    case unzip_code::kNoMembersFound:
        return msg::kNoFilesFound;
    case unzip_code::kDiskFull:
        return msg::kDiskFull;
    case unzip_code::kUnexpectedEnd:
        return msg::kUnexpectedEnd;
    case unzip_code::kAllUnsupported:
        return msg::kAllUnsupported;
    case unzip_code::kAllBadPassword:
        return msg::kBadPassword;
    default:
        return msg::kUnknownError;
    }
}

unsigned long printCallback(const char* text, unsigned long size)
{
    std::string_view shown(text, size);
    if (!shown.empty() && (shown.front() == '\n' || shown.front() == '\r')) {
        return size;
    }
    std::size_t marker = shown.find(kInflatingMarker);
    if (marker != std::string_view::npos) {
        shown.remove_prefix(marker + kInflatingMarker.size());
    } else {
        // Everything but progress is a member the library could not handle
        // and why: the logs keep it, as a failed run must say what failed.
        writeToLogs(platform::fromUtf8(shown));
    }
    // Member names use "/", which is already this platform's separator.
    std::wstring wide = platform::fromUtf8(shown);
    replaceCharacter(wide, L'/', kPathSeparator);
    platform::setControlText(gProgressWindow, kProgressTextControl, wide);
    return size;
}

int replaceCallback(const char*)
{
    return kReplaceYes;
}

int passwordCallback(char*, int, const char*, const char*)
{
    return kPasswordCancelAll;
}

int serviceCallback(const char*, uint64_t)
{
    // A dialog whose display went away has nobody left to unpack for.
    return platform::stopRequested() || platform::displayLost() ? 1 : 0;
}

int extractPackage(platform::WindowHandle progressWindow, const std::wstring& folder, bool silent,
                   int* libraryCode)
{
    if (libraryCode != nullptr) {
        *libraryCode = unzip_code::kBadParameter;
    }
    std::optional<std::wstring> target = stripQuotes(folder, folder.size() + 1);
    if (!target || target->empty()) {
        return 0;
    }
    // The library takes narrow names in the system's code page, UTF-8 here;
    // converting by character value would cut a name at its first
    // character above U+00FF and unpack into another folder.
    std::string narrowFolder = platform::toUtf8(*target);
    if (narrowFolder.size() >= kExtractFolderNarrowCapacity) {
        return 0;
    }
    gProgressWindow = progressWindow;

    std::optional<std::wstring> modulePath = platform::ownModulePath();
    std::string archiveName = modulePath ? platform::toUtf8(*modulePath) : std::string();
    if (archiveName.empty() || archiveName.size() >= kArchiveNameCapacity) {
        return 0;
    }
    UnzipOptions options;
    options.promptToOverwrite = true;
    options.recreateFolders = true;
    options.zipFileName = archiveName;
    options.extractDir = narrowFolder;
    UnzipCallbacks callbacks;
    callbacks.print = printCallback;
    callbacks.replace = replaceCallback;
    callbacks.password = passwordCallback;
    callbacks.sendApplicationMessage = messageCallback;
    callbacks.service = serviceCallback;

    int code = singleEntryUnzip(options, callbacks);
    if (libraryCode != nullptr) {
        *libraryCode = code;
    }
    std::wstring text = messageText(extractionMessageId(code));
    if (code == unzip_code::kOk) {
        return 1;
    }
    // Whoever asked the launcher to end waits for it: no box holds it up.
    if (!silent && code != unzip_code::kAborted) {
        platform::MessageBoxRequest box;
        box.text = text;
        box.caption = messageText(msg::kErrorCaption);
        box.icon = platform::BoxIcon::Error;
        platform::showMessageBox(box);
    }
    return 0;
}

int extractToFolder(platform::WindowHandle progressWindow, const std::wstring& folder)
{
    if (makeDirectories(folder) == 0) {
        // Said as the extraction says it of a folder it cannot make, for
        // the failure logged next names the folder and nothing more.
        const uint32_t error = platform::lastError();
        std::wstring reason = L"error " + std::to_wstring(error);
        systemErrorText(error, reason);
        writeToLogs(L"error:  cannot make or open the folder \"" + folderMadeFor(folder) +
                    L"\": " + reason);
        return 1;
    }
    return extractPackage(progressWindow, folder, runState().silentMode) == 0 ? 1 : 0;
}

}  // namespace pakbin
