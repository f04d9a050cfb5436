#include "pakbin/temp_ext_folder.h"

#include <thread>

#include "pakbin/error_box.h"
#include "pakbin/folder_utilities.h"
#include "pakbin/log_files.h"
#include "pakbin/message_text.h"
#include "pakbin/string_utilities.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace pakbin {

namespace {

constexpr const wchar_t* kSystemTempFolder = L"/tmp/";

std::wstring systemTempFolder()
{
    std::wstring drive;
    getSystemDrive(drive);
    return drive + kSystemTempFolder;
}

}  // namespace

std::wstring tempBaseFolder()
{
    std::wstring base;
    if (getTempVariable(base) == 0) {
        base = systemTempFolder();
    }
    if (isAsciiPath(base, kMaxPath) == 0) {
        base = systemTempFolder();
    }
    return base;
}

int createTempExtFolder(const std::wstring& base, std::wstring& folder, bool interactive)
{
    logMessage(msg::kTempBaseFolder, {base});
    // The system drive's folder is used as it is, and may hold what TEMP
    // may not: the installer's log path below it would be cut on the
    // installer's command line all the same.
    if (breaksUnquotedArgument(base)) {
        return 0;
    }
    std::optional<std::wstring> name = platform::createUniqueTempFile(base, kTempNamePrefix);
    if (!name || !platform::deleteFile(*name)) {
        return 0;
    }
    // Only the unique name turns into a folder name: the base may hold
    // dots of its own (a system drive like /srv/pkg.d).
    const std::size_t nameStart = name->rfind(kPathSeparator) + 1;
    std::wstring uniqueName = name->substr(nameStart);
    replaceCharacter(uniqueName, L'.', L'_');
    const std::wstring parent = name->substr(0, nameStart);
    const std::wstring path = parent + uniqueName;
    if (path.size() >= kMaxPath) {
        return 0;
    }
    logMessage(msg::kCreatingTempFolder, {path});
    // The launcher runs as root: the payload and the installer must be out
    // of other users' reach until the installer has ended, and a name that
    // somebody made first (the file name was free a moment ago, the folder
    // name may not be) is refused rather than used.
    if (!platform::createPrivateFolder(path)) {
        showErrorBox(interactive, platform::lastError());
        return 0;
    }
    folder = path;
    return 1;
}

FolderRemoval systemFolderRemoval()
{
    return {deleteFolderTree,
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

int removeTempExtFolder(const std::wstring& folder, const FolderRemoval& removal)
{
    for (int attempt = 0; attempt < kFolderRemovalAttempts; ++attempt) {
        if (removal.deleteTree(folder) != 0) {
            return 1;
        }
        removal.pause(kFolderRemovalPause);
    }
    return 0;
}

}  // namespace pakbin
