#include "pakbin/folder_utilities.h"

#include "pakbin/string_utilities.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/last_error.h"

namespace pakbin {

namespace {

// A folder that exists already keeps its mode: Windows ignores the
// read-only attribute of folders, so giving one "normal" attributes changes
// nothing there, while here it would open a closed folder (as root, any
// folder on the path). Only the folders made here get the launcher's mode.
//
// True when the path is a folder afterwards. Otherwise the last error says
// why, for the log: the making's own reason (a read-only file system, a
// folder of the kernel's), or, where the name is taken by something that
// is no folder, that it is not one.
bool createIfMissing(const std::wstring& path, std::vector<std::wstring>* made)
{
    if (platform::createFolder(path)) {
        if (made != nullptr) {
            made->push_back(path);
        }
        return true;
    }
    const uint32_t reason = platform::lastError();
    if (platform::folderExists(path)) {
        return true;
    }
    // folderExists said "not a folder" where something holds the name.
    if (!platform::fileAttributes(path)) {
        platform::setLastError(reason);
    }
    return false;
}

}  // namespace

std::wstring folderMadeFor(const std::wstring& path)
{
    return stripQuotes(path, kMaxPath).value_or(std::wstring());
}

int makeDirectories(const std::wstring& path, std::vector<std::wstring>* made)
{
    if (path.size() >= kMaxPath) {
        return 0;
    }
    const std::wstring folder = folderMadeFor(path);
    if (folder.empty()) {
        return 0;
    }
    if (platform::folderExists(folder)) {
        return 1;
    }
    for (std::size_t i = 0; i < folder.size(); ++i) {
        // The leading separator of an absolute path names the root, which
        // plays the part of a drive: it is never created. Below a folder
        // that could not be made nothing can be, and its reason is the one
        // to tell.
        if (folder[i] == kPathSeparator && i > 0 && !createIfMissing(folder.substr(0, i), made)) {
            return 0;
        }
    }
    return createIfMissing(folder, made) ? 1 : 0;
}

void removeMadeFolders(const std::vector<std::wstring>& made)
{
    // Only what is still empty goes: whatever somebody put into one of them
    // meanwhile keeps it, and its outer folders with it.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        if (!platform::removeFolder(*folder) && platform::folderExists(*folder)) {
            return;
        }
    }
}

int deleteFolderTree(const std::wstring& folder)
{
    // An installer ran as root in this folder: a link it left (to "/" as
    // well as to a folder of its own) is removed as a link, never entered.
    return platform::removeFolderTree(folder) ? 1 : 0;
}

std::size_t getSystemDrive(std::wstring& value)
{
    std::optional<std::wstring> drive = platform::getEnvironmentVariable(L"SYSTEMDRIVE");
    if (!drive || drive->size() >= kSystemDriveCapacity) {
        return 0;
    }
    value = *drive;
    return value.size();
}

std::size_t getTempVariable(std::wstring& value)
{
    std::optional<std::wstring> temp = platform::getEnvironmentVariable(L"TEMP");
    if (!temp) {
        temp = platform::getEnvironmentVariable(L"TMPDIR");
    }
    if (!temp || temp->size() >= kTempVariableCapacity) {
        return 0;
    }
    // The installer's log path is put into its command line without
    // quotes, below this folder: a blank or tab would cut it short, a
    // double quote regroup it, and the installer, running as root, would
    // write its log wherever the changed path leads.
    if (temp->find(L'.') != std::wstring::npos || breaksUnquotedArgument(*temp)) {
        return 0;
    }
    value = *temp;
    return value.size();
}

}  // namespace pakbin
