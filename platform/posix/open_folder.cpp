#include "platform/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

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
