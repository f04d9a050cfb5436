// Files and folders. Every failing operation leaves the reason in
// lastError().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class OpenFolder;

struct FileAttributes {
    bool isFolder = false;
    // No write permission for anybody: the nearest thing to Windows's
    // read-only attribute.
    bool readOnly = false;
    uint64_t size = 0;
};

std::optional<FileAttributes> fileAttributes(const std::wstring& path);
bool folderExists(const std::wstring& path);

// Creates one folder; fails when it exists already or its parent is missing.
bool createFolder(const std::wstring& path);
// Creates one folder that only its owner may enter (permissions 0700).
// Fails when the name exists already, whatever it is (a folder, a file, a
// link): a folder that somebody else made first is never taken over.
bool createPrivateFolder(const std::wstring& path);
// Opens an existing file for reading and closes it again: true when that
// works.
bool canOpenForReading(const std::wstring& path);
// Gives a file or folder "normal" attributes: the owner may read and write
// it (and search a folder). Other permission bits are left as they are.
// A symbolic link is refused (ELOOP): its target is not the entry's own.
bool setNormalAttributes(const std::wstring& path);
// Gives write permission back to the owner of a read-only entry; a
// symbolic link is refused as above.
bool clearReadOnly(const std::wstring& path);
bool removeFolder(const std::wstring& path);
bool deleteFile(const std::wstring& path);

struct FolderEntry {
    std::wstring name;
    bool isFolder = false;
    bool isSymbolicLink = false;
    bool readOnly = false;
};
// The entries of a folder, without "." and "..", in name order (by
// character value), or nothing when the folder cannot be read. A symbolic
// link is described as itself, never as what it points to: a link to a
// folder is not a folder to go into.
std::optional<std::vector<FolderEntry>> listFolder(const std::wstring& path);

// Makes a new empty file named like Windows's temporary names: the first
// three characters of the prefix, four hexadecimal digits and ".tmp",
// in the given folder, readable and writable by the owner only. The number
// (1 to FFFF, never 0) starts anywhere and counts on past names that are
// taken. Returns the file's full path; fails with the reason the file could
// not be made (a missing folder: kErrorFileNotFound), or "file exists" when
// every number is taken.
std::optional<std::wstring> createUniqueTempFile(const std::wstring& folder,
                                                 const std::wstring& prefix);

// Whole-file reads and writes, in binary.
std::optional<std::string> readFile(const std::wstring& path);
// Creates or truncates the file and writes the bytes.
bool writeFile(const std::wstring& path, std::string_view bytes);
// Opens for appending (creating the file when needed), writes, closes.
bool appendFile(const std::wstring& path, std::string_view bytes);

// The same two for a file whose name somebody else may have chosen, as
// for a log in a folder open to everybody: a symbolic link at the last
// component is never followed (ELOOP), opening never waits on a named pipe
// or a device, and only a regular file is written to or emptied (EINVAL,
// and nothing written, for anything else). Links in the folders of the
// path are followed, as by any program. Both write at the file's end, so
// that writers sharing the file never write over each other's bytes:
// writeRegularFile's bytes follow whatever another writer appended after
// the file was emptied.
bool writeRegularFile(const std::wstring& path, std::string_view bytes);
bool appendRegularFile(const std::wstring& path, std::string_view bytes);

// Whether an open follows a symbolic link at the last component.
enum class FinalLink { Follow, Refuse };

// How an entry appears when a symbolic link at the last component is not
// followed.
enum class EntryType { Missing, File, Folder, SymbolicLink, Other };
EntryType entryType(const std::wstring& path);

// A file read piece by piece at given offsets, so that a reader needs no
// more memory than its own buffer whatever the file's size.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool open(const std::wstring& path);
    // For files whose name comes from outside: opens only a regular file of
    // an ordinary file system (EINVAL for anything else, also for a file of
    // the kernel's own file systems such as procfs and sysfs, whose reads
    // may wait on the kernel without end), never waits for a writer the way
    // opening a named pipe would, and reads without waiting where a file
    // system would make a reader wait. With FinalLink::Refuse a symbolic
    // link at the last component is refused (ELOOP) rather than followed.
    bool openRegular(const std::wstring& path, FinalLink link = FinalLink::Follow);
    // The number of bytes read (0 at the end of the file); nothing on failure.
    std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t size);
    std::optional<uint64_t> size();
    void close();

private:
    int handle_ = -1;
};

// A new file written piece by piece. An entry of the same name that is not
// a folder is removed first, so that a symbolic link is replaced and never
// written through. The file starts with the owner's read and write
// permission, less the process's mask.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool create(const std::wstring& path);
    // The same for the entry `name` of a folder held open (see
    // platform/open_folder.h): one component, never reached through a link.
    bool create(const OpenFolder& folder, const std::wstring& name);
    bool write(std::string_view bytes);
    // Sets the open file's read, write and execute bits as
    // setPermissionBits below does, whatever its name leads to by now.
    bool setPermissionBits(uint32_t mode);
    // Fails when the last bytes could not be stored.
    bool close();

private:
    int handle_ = -1;
};

// Sets the read, write and execute bits of owner, group and others to
// those of `mode`; set-user-id, set-group-id and sticky bits are never set.
// Does not follow a symbolic link (a link's own bits mean nothing).
bool setPermissionBits(const std::wstring& path, uint32_t mode);

// Makes a symbolic link at `path` holding `target`; an entry of that name
// that is not a folder is replaced.
bool createSymbolicLink(const std::wstring& target, const std::wstring& path);

// True for the error of a write that found no room left on the device.
bool isDiskFullError(uint32_t code);

// A file name that Windows would find without regard to case: the exact
// path when it exists, otherwise the one entry of its folder whose name
// matches without regard to ASCII case; the exact path when none does.
// Only the last component is looked up this way. Where a file system holds
// several spellings, the first in name order is taken. Never changes
// lastError().
std::wstring resolvePathIgnoringCase(const std::wstring& path);

}  // namespace platform
