#include "platform/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// Each level holds its folder open. A tree whose paths fit PATH_MAX is at
// most this deep; a deeper one stays behind rather than exhausting the
// stack or the file descriptors.
constexpr int kDeepestFolder = 2048;

constexpr unsigned kFolderInfo = STATX_TYPE | STATX_MODE;

FolderTreeWalkPause& walkPause()
{
    static FolderTreeWalkPause pause;
    return pause;
}

bool fail()
{
    setLastError(static_cast<uint32_t>(errno));
    return false;
}

// What the open folder is, read from the folder itself and not from a name
// that may name something else by now.
bool describeOpenFolder(int folder, struct statx& info)
{
    return statx(folder, "", AT_EMPTY_PATH, kFolderInfo, &info) == 0;
}

// A mounted file system is another's to remove: the kernel marks its root,
// and where it does not say, a change of device shows it.
bool isMountRoot(const struct statx& folder, const struct statx& parent)
{
    if ((folder.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (folder.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    return folder.stx_dev_major != parent.stx_dev_major ||
           folder.stx_dev_minor != parent.stx_dev_minor;
}

// Without a write permission the folder's entries cannot be removed by
// anybody but root; the folder goes anyway, so its mode does not matter.
void makeWritable(int folder, const struct statx& info)
{
    if ((info.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        fchmod(folder, static_cast<mode_t>((info.stx_mode & 07777) | S_IWUSR));
    }
}

// The names in the folder, read before anything is removed from it.
std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    const int reader = dup(folder);
    if (reader < 0) {
        return names;
    }
    DIR* listing = fdopendir(reader);
    if (listing == nullptr) {
        close(reader);
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(listing);
    return names;
}

void removeContents(int folder, const std::string& path, const struct statx& info, int depth);

void removeSubfolder(int parent, const std::string& name, const std::string& path,
                     const struct statx& parentInfo, int depth)
{
    if (depth >= kDeepestFolder) {
        return;
    }
    if (walkPause()) {
        walkPause()(fromUtf8(path));
    }
    const int folder =
        openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // It became a link (or a file) after it was found: that goes as
        // the link it is now.
        if (errno == ELOOP || errno == ENOTDIR) {
            unlinkat(parent, name.c_str(), 0);
        }
        return;
    }
    struct statx info {};
    if (describeOpenFolder(folder, info) && !isMountRoot(info, parentInfo)) {
        makeWritable(folder, info);
        removeContents(folder, path, info, depth);
    }
    close(folder);
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno == ENOTDIR) {
        unlinkat(parent, name.c_str(), 0);
    }
}

void removeContents(int folder, const std::string& path, const struct statx& info, int depth)
{
    for (const std::string& name : namesIn(folder)) {
        struct statx entry {};
        if (statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE,
                  &entry) != 0) {
            continue;
        }
        if (S_ISDIR(entry.stx_mode)) {
            removeSubfolder(folder, name, path + '/' + name, info, depth + 1);
        } else {
            // Removing an entry needs nothing of its own mode.
            unlinkat(folder, name.c_str(), 0);
        }
    }
}

}  // namespace

bool removeFolderTree(const std::wstring& folder)
{
    const std::string path = toUtf8(folder);
    const int handle = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        return fail();
    }
    struct statx info {};
    if (describeOpenFolder(handle, info)) {
        makeWritable(handle, info);
        removeContents(handle, path, info, 0);
    }
    close(handle);
    if (rmdir(path.c_str()) != 0) {
        return fail();
    }
    return true;
}

void setFolderTreeWalkPause(FolderTreeWalkPause pause)
{
    walkPause() = std::move(pause);
}

}  // namespace platform
