#include "platform/open_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/last_error.h"
#include "platform/posix/folder_entries.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

bool fail()
{
    setLastError(static_cast<uint32_t>(errno));
    return false;
}

FolderMakingPause& makingPause()
{
    static FolderMakingPause pause;
    return pause;
}

// Whether anyone but this process's user and root may rename entries of the
// folder: its owner, or whoever its group or other write bits let in (a
// named user of an access list too, as the list's mask shows in the group
// bits), unless the sticky bit keeps each of them to their own entries.
bool othersMayRename(const struct stat& folder)
{
    if (folder.st_uid != geteuid() && folder.st_uid != 0) {
        return true;
    }
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
}

// Whether the open folder holds nothing but "." and "..". Its read position
// is put back at the start.
bool isEmptyFolder(int folder)
{
    alignas(struct dirent64) char entries[1024];
    bool empty = true;
    for (;;) {
        const ssize_t got = getdents64(folder, entries, sizeof entries);
        if (got <= 0) {
            empty = empty && got == 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                empty = false;
            }
            at += entry->d_reclen;
        }
        if (!empty) {
            break;
        }
    }
    lseek(folder, 0, SEEK_SET);
    return empty;
}

// The coarse clock is the one file systems stamp new entries with, read
// here before the making, so that a folder made after it is never stamped
// earlier; a whole microsecond down, for file systems that keep less than
// nanoseconds.
struct timespec birthFloor()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    now.tv_nsec -= now.tv_nsec % 1000;
    return now;
}

bool bornSince(const struct statx& info, const struct timespec& floor)
{
    if ((info.stx_mask & STATX_BTIME) == 0) {
        return false;
    }
    return info.stx_btime.tv_sec > floor.tv_sec ||
           (info.stx_btime.tv_sec == floor.tv_sec &&
            static_cast<long>(info.stx_btime.tv_nsec) >= floor.tv_nsec);
}

}  // namespace

void setFolderMakingPause(FolderMakingPause pause)
{
    makingPause() = std::move(pause);
}

namespace detail {

std::optional<std::string> componentName(const std::wstring& name)
{
    std::string text = toUtf8(name);
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos ||
        text.find('\0') != std::string::npos) {
        setLastError(EINVAL);
        return std::nullopt;
    }
    return text;
}

bool clearForNewEntry(int folder, const std::string& name)
{
    if (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT || errno == EISDIR) {
        return true;
    }
    return fail();
}

EntryType entryTypeOf(mode_t mode)
{
    if (S_ISREG(mode)) {
        return EntryType::File;
    }
    if (S_ISDIR(mode)) {
        return EntryType::Folder;
    }
    if (S_ISLNK(mode)) {
        return EntryType::SymbolicLink;
    }
    return EntryType::Other;
}

}  // namespace detail

OpenFolder::~OpenFolder()
{
    close();
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

bool OpenFolder::open(const std::wstring& path)
{
    close();
    handle_ = ::open(toUtf8(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle_ < 0) {
        return fail();
    }
    return true;
}

void OpenFolder::close()
{
    if (handle_ >= 0) {
        ::close(handle_);
    }
    handle_ = -1;
}

std::optional<EntryIdentity> OpenFolder::identity() const
{
    struct stat info {};
    if (fstat(handle_, &info) != 0) {
        fail();
        return std::nullopt;
    }
    return EntryIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool OpenFolder::setPermissionBits(uint32_t mode) const
{
    if (fchmod(handle_, static_cast<mode_t>(mode & 0777)) != 0) {
        return fail();
    }
    return true;
}

EntryType OpenFolder::entryType(const std::wstring& name) const
{
    const std::optional<std::string> component = detail::componentName(name);
    struct stat info {};
    if (!component || fstatat(handle_, component->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (component) {
            fail();
        }
        return EntryType::Missing;
    }
    return detail::entryTypeOf(info.st_mode);
}

bool OpenFolder::openSubfolder(const std::wstring& name, OpenFolder& subfolder) const
{
    const std::optional<std::string> component = detail::componentName(name);
    // O_NOFOLLOW makes a link at the name fail with ELOOP and O_DIRECTORY
    // anything else but a folder with ENOTDIR, in the one call that opens.
    const int handle = component ? openat(handle_, component->c_str(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                 : -1;
    int reason = errno;
    // With O_DIRECTORY the kernel calls a link "not a folder"; the caller
    // is told it is a link.
    struct stat info {};
    if (handle < 0 && reason == ENOTDIR &&
        fstatat(handle_, component->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        reason = ELOOP;
    }
    // Closed only now, so that a walk may step down in place (`subfolder`
    // being this folder).
    subfolder.close();
    if (handle < 0) {
        if (component) {
            setLastError(static_cast<uint32_t>(reason));
        }
        return false;
    }
    subfolder.handle_ = handle;
    return true;
}

bool OpenFolder::createSubfolder(const std::wstring& name) const
{
    const std::optional<std::string> component = detail::componentName(name);
    if (!component) {
        return false;
    }
    // mkdirat never follows a link at the name: any entry there is EEXIST.
    if (mkdirat(handle_, component->c_str(), 0777) != 0) {
        return fail();
    }
    return true;
}

MadeFolder OpenFolder::makeSubfolder(const std::wstring& name, OpenFolder& made) const
{
    made.close();
    const std::optional<std::string> component = detail::componentName(name);
    struct stat parent {};
    if (!component) {
        return MadeFolder::Failed;
    }
    if (fstat(handle_, &parent) != 0) {
        fail();
        return MadeFolder::Failed;
    }
    const bool othersMay = othersMayRename(parent);
    const struct timespec floor = birthFloor();
    if (mkdirat(handle_, component->c_str(), 0777) != 0) {
        fail();
        return MadeFolder::Failed;
    }
    if (makingPause()) {
        makingPause()(name);
    }
    const int handle =
        openat(handle_, component->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        fail();
        return MadeFolder::Unproven;
    }
    struct statx info {};
    const bool proven =
        statx(handle, "", AT_EMPTY_PATH, STATX_TYPE | STATX_UID | STATX_BTIME, &info) == 0 &&
        S_ISDIR(info.stx_mode) && info.stx_uid == geteuid() && isEmptyFolder(handle) &&
        (!othersMay || bornSince(info, floor));
    if (!proven) {
        ::close(handle);
        setLastError(EEXIST);
        return MadeFolder::Unproven;
    }
    made.handle_ = handle;
    return MadeFolder::Made;
}

bool OpenFolder::createSymbolicLink(const std::wstring& target, const std::wstring& name) const
{
    const std::optional<std::string> component = detail::componentName(name);
    if (!component || !detail::clearForNewEntry(handle_, *component)) {
        return false;
    }
    if (symlinkat(toUtf8(target).c_str(), handle_, component->c_str()) != 0) {
        return fail();
    }
    return true;
}

bool OpenFolder::removeNonFolder(const std::wstring& name) const
{
    const std::optional<std::string> component = detail::componentName(name);
    if (!component) {
        return false;
    }
    if (unlinkat(handle_, component->c_str(), 0) != 0) {
        return fail();
    }
    return true;
}

}  // namespace platform
