#include "pakbin/folder_utilities.h"

#include "pakbin/string_utilities.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace pakbin {

namespace {

// Creating a folder that exists fails; the folder then gets normal
// attributes, which is how a read-only folder on the way is made usable.
void createOrNormalize(const std::wstring& path)
{
    if (!platform::createFolder(path)) {
        platform::setNormalAttributes(path);
    }
}

}  // namespace

int makeDirectories(const std::wstring& path)
{
    if (path.size() >= kMaxPath) {
        return 0;
    }
    std::optional<std::wstring> stripped = stripQuotes(path, kMaxPath);
    if (!stripped || stripped->empty()) {
        return 0;
    }
    const std::wstring& folder = *stripped;
    if (platform::folderExists(folder)) {
        return 1;
    }
    for (std::size_t i = 0; i < folder.size(); ++i) {
        // The leading separator of an absolute path names the root, which
        // plays the part of a drive: it is never created.
        if (folder[i] == kPathSeparator && i > 0) {
            createOrNormalize(folder.substr(0, i));
        }
    }
    createOrNormalize(folder);
    return platform::folderExists(folder) ? 1 : 0;
}

int deleteFolderTree(const std::wstring& folder)
{
    std::optional<std::vector<platform::FolderEntry>> entries = platform::listFolder(folder);
    if (!entries) {
        return 0;
    }
    // Paths are not bounded here: a deep tree below a long temporary folder
    // is still removed whole.
    for (const platform::FolderEntry& entry : *entries) {
        std::wstring path = folder + kPathSeparator + entry.name;
        if (entry.readOnly) {
            platform::clearReadOnly(path);
        }
        if (entry.isFolder) {
            deleteFolderTree(path);
        } else {
            platform::deleteFile(path);
        }
    }
    std::optional<platform::FileAttributes> attributes = platform::fileAttributes(folder);
    if (attributes && attributes->readOnly) {
        platform::clearReadOnly(folder);
    }
    return platform::removeFolder(folder) ? 1 : 0;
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
    if (temp->find(L'.') != std::wstring::npos) {
        return 0;
    }
    value = *temp;
    return value.size();
}

}  // namespace pakbin
