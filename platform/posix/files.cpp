#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/last_error.h"
#include "platform/open_folder.h"
#include "platform/posix/folder_entries.h"
#include "platform/posix/kernel_file_systems.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// Temporary names carry a 16-bit number in four hex digits; 0 is never
// used, as with Windows, whose 0 means "take the number I give you".
constexpr unsigned kTempNumberCount = 0xFFFF;
constexpr size_t kTempPrefixLength = 3;

bool fail()
{
    setLastError(static_cast<uint32_t>(errno));
    return false;
}

std::string osPath(const std::wstring& path)
{
    return toUtf8(path);
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || folder.back() == L'/') {
        return folder + name;
    }
    return folder + L'/' + name;
}

bool isReadOnly(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A link put in place after the caller looked is refused here too, instead
// of being followed.
int changeModeNoFollow(const std::string& name, mode_t mode)
{
    return fchmodat(AT_FDCWD, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

bool addPermissions(const std::wstring& path, mode_t ownerBits, mode_t folderBits)
{
    const std::string name = osPath(path);
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0) {
        return fail();
    }
    // chmod would change the link's target, which may lie anywhere.
    if (S_ISLNK(info.st_mode)) {
        setLastError(ELOOP);
        return false;
    }
    mode_t mode = (info.st_mode & 07777) | ownerBits;
    if (S_ISDIR(info.st_mode)) {
        mode |= folderBits;
    }
    if (changeModeNoFollow(name, mode) != 0) {
        return fail();
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Closes after a failed call, keeping that call's reason rather than the
// close's.
bool failAndClose(int fd)
{
    const int reason = errno;
    close(fd);
    setLastError(static_cast<uint32_t>(reason));
    return false;
}

bool writeAllAndClose(int fd, std::string_view bytes)
{
    if (!writeAll(fd, bytes)) {
        return failAndClose(fd);
    }
    if (close(fd) != 0) {
        return fail();
    }
    return true;
}

bool writeWithFlags(const std::wstring& path, std::string_view bytes, int flags)
{
    const int fd = open(osPath(path).c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return fail();
    }
    return writeAllAndClose(fd, bytes);
}

// Opens what may be anything (a named pipe, a device) without waiting for
// it, keeps it only when it is a regular file, and then takes the
// non-blocking flag off again so that reads and writes behave as usual.
// -1 with errno set otherwise (EINVAL: not a regular file).
int openRegularDescriptor(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return -1;
    }
    int reason = 0;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        reason = errno;
    } else if (!S_ISREG(info.st_mode)) {
        reason = EINVAL;
    } else {
        const int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            reason = errno;
        }
    }
    if (reason != 0) {
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// Writes to a regular file only, never through a final link; with `empty`
// its old content goes first, once it is known to be a regular file.
bool writeRegularWithFlags(const std::wstring& path, std::string_view bytes, int flags, bool empty)
{
    const int fd = openRegularDescriptor(osPath(path), flags | O_WRONLY | O_CREAT | O_NOFOLLOW);
    if (fd < 0) {
        return fail();
    }
    if (empty && ftruncate(fd, 0) != 0) {
        return failAndClose(fd);
    }
    return writeAllAndClose(fd, bytes);
}

// The entries of a folder in name order, so that every caller sees the same
// order whatever the file system hands out.
std::optional<std::vector<FolderEntry>> readFolder(const std::wstring& path)
{
    DIR* folder = opendir(osPath(path).c_str());
    if (folder == nullptr) {
        fail();
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        FolderEntry item;
        item.name = fromUtf8(name);
        struct stat info {};
        if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            item.isFolder = S_ISDIR(info.st_mode);
            item.isSymbolicLink = S_ISLNK(info.st_mode);
            item.readOnly = !item.isSymbolicLink && isReadOnly(info.st_mode);
        }
        entries.push_back(std::move(item));
    }
    const int reason = errno;
    closedir(folder);
    if (reason != 0) {
        setLastError(static_cast<uint32_t>(reason));
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

wchar_t asciiLower(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

bool equalIgnoringAsciiCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return asciiLower(x) == asciiLower(y); });
}

unsigned tempNumberStart()
{
    // Like Windows, which starts from the tick count: any start will do,
    // it only spares a crowded folder a long walk from the same number.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto mixed =
        static_cast<unsigned long long>(ticks) ^ (static_cast<unsigned long long>(getpid()) << 16);
    return static_cast<unsigned>(mixed % kTempNumberCount) + 1;
}

}  // namespace

std::optional<FileAttributes> fileAttributes(const std::wstring& path)
{
    struct stat info {};
    if (stat(osPath(path).c_str(), &info) != 0) {
        fail();
        return std::nullopt;
    }
    FileAttributes attributes;
    attributes.isFolder = S_ISDIR(info.st_mode);
    attributes.readOnly = isReadOnly(info.st_mode);
    // Windows gives folders no size.
    attributes.size = attributes.isFolder ? 0 : static_cast<uint64_t>(info.st_size);
    return attributes;
}

bool folderExists(const std::wstring& path)
{
    struct stat info {};
    if (stat(osPath(path).c_str(), &info) != 0) {
        return fail();
    }
    if (!S_ISDIR(info.st_mode)) {
        setLastError(ENOTDIR);
        return false;
    }
    return true;
}

bool createFolder(const std::wstring& path)
{
    if (mkdir(osPath(path).c_str(), 0777) != 0) {
        return fail();
    }
    return true;
}

bool createPrivateFolder(const std::wstring& path)
{
    // mkdir never follows a link at the last component and fails with
    // EEXIST on any existing name; the umask can only take bits away.
    if (mkdir(osPath(path).c_str(), S_IRWXU) != 0) {
        return fail();
    }
    return true;
}

bool canOpenForReading(const std::wstring& path)
{
    const int fd = open(osPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail();
    }
    close(fd);
    return true;
}

bool setNormalAttributes(const std::wstring& path)
{
    return addPermissions(path, S_IRUSR | S_IWUSR, S_IXUSR);
}

bool clearReadOnly(const std::wstring& path)
{
    return addPermissions(path, S_IWUSR, 0);
}

bool removeFolder(const std::wstring& path)
{
    if (rmdir(osPath(path).c_str()) != 0) {
        return fail();
    }
    return true;
}

bool deleteFile(const std::wstring& path)
{
    if (unlink(osPath(path).c_str()) != 0) {
        return fail();
    }
    return true;
}

std::optional<std::vector<FolderEntry>> listFolder(const std::wstring& path)
{
    return readFolder(path);
}

std::optional<std::wstring> createUniqueTempFile(const std::wstring& folder,
                                                 const std::wstring& prefix)
{
    const std::wstring stem = prefix.substr(0, kTempPrefixLength);
    const unsigned start = tempNumberStart();
    for (unsigned step = 0; step < kTempNumberCount; ++step) {
        const unsigned number = (start - 1 + step) % kTempNumberCount + 1;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", number);
        const std::wstring path = joinPath(folder, stem + fromUtf8(digits) + L".tmp");
        const int fd = open(osPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) {
            fail();
            return std::nullopt;
        }
    }
    setLastError(EEXIST);
    return std::nullopt;
}

std::optional<std::string> readFile(const std::wstring& path)
{
    const int fd = open(osPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail();
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int reason = errno;
            close(fd);
            setLastError(static_cast<uint32_t>(reason));
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

bool writeFile(const std::wstring& path, std::string_view bytes)
{
    return writeWithFlags(path, bytes, O_TRUNC);
}

bool appendFile(const std::wstring& path, std::string_view bytes)
{
    return writeWithFlags(path, bytes, O_APPEND);
}

bool writeRegularFile(const std::wstring& path, std::string_view bytes)
{
    // Emptied, then appended to: another writer may append between the two
    // steps, and the bytes written here must land after its bytes, not on
    // them.
    return writeRegularWithFlags(path, bytes, O_APPEND, true);
}

bool appendRegularFile(const std::wstring& path, std::string_view bytes)
{
    return writeRegularWithFlags(path, bytes, O_APPEND, false);
}

EntryType entryType(const std::wstring& path)
{
    struct stat info {};
    if (lstat(osPath(path).c_str(), &info) != 0) {
        fail();
        return EntryType::Missing;
    }
    return detail::entryTypeOf(info.st_mode);
}

InputFile::~InputFile()
{
    close();
}

bool InputFile::open(const std::wstring& path)
{
    close();
    handle_ = ::open(osPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (handle_ < 0) {
        return fail();
    }
    return true;
}

bool InputFile::openRegular(const std::wstring& path, FinalLink link)
{
    close();
    // The descriptor stays non-blocking for the reads as well: a regular
    // file of an ordinary file system ignores the flag, and a file system
    // that honours it answers "try again" rather than keep the reader.
    const int noFollow = link == FinalLink::Refuse ? O_NOFOLLOW : 0;
    handle_ =
        ::open(osPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow);
    if (handle_ < 0) {
        return fail();
    }
    struct stat info {};
    if (fstat(handle_, &info) != 0) {
        fail();
        close();
        return false;
    }
    if (!S_ISREG(info.st_mode) || detail::isOnKernelFileSystem(handle_)) {
        close();
        setLastError(EINVAL);
        return false;
    }
    return true;
}

std::optional<size_t> InputFile::readAt(uint64_t offset, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(handle_, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail();
            return std::nullopt;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

std::optional<uint64_t> InputFile::size()
{
    struct stat info {};
    if (fstat(handle_, &info) != 0) {
        fail();
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

void InputFile::close()
{
    if (handle_ >= 0) {
        ::close(handle_);
    }
    handle_ = -1;
}

OutputFile::~OutputFile()
{
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

bool OutputFile::create(const std::wstring& path)
{
    if (handle_ >= 0) {
        ::close(handle_);
    }
    handle_ = -1;
    if (!detail::clearForNewEntry(AT_FDCWD, osPath(path))) {
        return false;
    }
    // O_EXCL with O_CREAT never follows a link: a link made between the
    // removal and here makes the creation fail instead.
    handle_ = ::open(osPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle_ < 0) {
        return fail();
    }
    return true;
}

bool OutputFile::create(const OpenFolder& folder, const std::wstring& name)
{
    close();
    const std::optional<std::string> component = detail::componentName(name);
    if (!component || !detail::clearForNewEntry(folder.handle_, *component)) {
        return false;
    }
    handle_ = openat(folder.handle_, component->c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle_ < 0) {
        return fail();
    }
    return true;
}

bool OutputFile::setPermissionBits(uint32_t mode)
{
    if (fchmod(handle_, static_cast<mode_t>(mode & 0777)) != 0) {
        return fail();
    }
    return true;
}

bool OutputFile::write(std::string_view bytes)
{
    if (!writeAll(handle_, bytes)) {
        return fail();
    }
    return true;
}

bool OutputFile::close()
{
    if (handle_ < 0) {
        return true;
    }
    const int result = ::close(handle_);
    handle_ = -1;
    if (result != 0) {
        return fail();
    }
    return true;
}

bool setPermissionBits(const std::wstring& path, uint32_t mode)
{
    const std::string name = osPath(path);
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0) {
        return fail();
    }
    if (S_ISLNK(info.st_mode)) {
        setLastError(ELOOP);
        return false;
    }
    if (changeModeNoFollow(name, static_cast<mode_t>(mode & 0777)) != 0) {
        return fail();
    }
    return true;
}

bool createSymbolicLink(const std::wstring& target, const std::wstring& path)
{
    if (!detail::clearForNewEntry(AT_FDCWD, osPath(path))) {
        return false;
    }
    if (symlink(osPath(target).c_str(), osPath(path).c_str()) != 0) {
        return fail();
    }
    return true;
}

bool isDiskFullError(uint32_t code)
{
    return code == ENOSPC || code == EDQUOT;
}

std::wstring resolvePathIgnoringCase(const std::wstring& path)
{
    struct stat info {};
    if (lstat(osPath(path).c_str(), &info) == 0) {
        return path;
    }

    const size_t slash = path.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return path;
    }
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);

    // Reading the folder is a lookup, not an operation of the caller's:
    // its failure must not replace the reason the caller may still report.
    const uint32_t savedError = lastError();
    const auto entries = readFolder(folder.empty() ? L"." : folder);
    setLastError(savedError);
    if (!entries) {
        return path;
    }
    // Entries come in name order, so when a case-sensitive file system
    // holds several spellings the choice is at least always the same.
    for (const FolderEntry& entry : *entries) {
        if (equalIgnoringAsciiCase(entry.name, name)) {
            return folder + entry.name;
        }
    }
    return path;
}

}  // namespace platform
