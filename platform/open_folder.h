// A folder held open, and the entries in it reached from it by one name at
// a time. Whoever else can write a folder can swap one of its subfolders
// for a symbolic link at any moment: a path checked and then used may lead
// elsewhere by the time it is used. Working relative to a folder held open,
// never following a link, keeps every change inside that folder, whatever
// is renamed around it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform {

// Which entry a name led to: the same pair means the same file or folder,
// wherever it has been moved since.
struct EntryIdentity {
    uint64_t device = 0;
    uint64_t node = 0;

    friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
    friend auto operator<=>(const EntryIdentity&, const EntryIdentity&) = default;
};

// How making and opening a subfolder ended (see OpenFolder::makeSubfolder).
enum class MadeFolder {
    // Made, and opened: the open folder is the one just made.
    Made,
    // Made, but what its name led to when it was opened cannot be told from
    // a folder moved there in between; nothing was opened.
    Unproven,
    // Not made; lastError() says why (EEXIST for any entry of that name).
    Failed,
};

// Every name given to the operations below is one component: empty text,
// ".", "..", and names holding "/" or a NUL are refused (EINVAL), so that
// no name climbs out or walks several folders at once. No operation
// follows a symbolic link at the name; every failure leaves the reason in
// lastError().
class OpenFolder {
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // Opens the folder at `path`, as any program reaches it: links on the
    // way are followed, since the caller chose the path. What lies below is
    // reached only through the operations here.
    bool open(const std::wstring& path);
    bool isOpen() const { return handle_ >= 0; }
    void close();

    // The folder itself, as it is now.
    std::optional<EntryIdentity> identity() const;
    // Sets the folder's own read, write and execute bits to those of
    // `mode`; set-user-id, set-group-id and sticky bits are never set.
    bool setPermissionBits(uint32_t mode) const;

    // How the entry appears, a link as itself.
    EntryType entryType(const std::wstring& name) const;
    // Opens the subfolder `name` into `subfolder`. A symbolic link there is
    // refused (ELOOP), and so is anything else that is not a folder
    // (ENOTDIR): neither is ever entered. `subfolder` may be this folder
    // itself, to step down in place; it is left closed on failure.
    bool openSubfolder(const std::wstring& name, OpenFolder& subfolder) const;
    // Makes the subfolder `name`, with every permission bit less the
    // process's mask; fails on any entry of that name (EEXIST).
    bool createSubfolder(const std::wstring& name) const;
    // Makes the subfolder `name` as createSubfolder does and opens it into
    // `made` (left closed unless Made). Whoever may rename this folder's
    // entries can put another folder under the name between the making and
    // the opening. What is opened counts as the folder made only when it is
    // a folder (a link is never followed), owned by this process's user,
    // empty, and, where anyone but that user and root may rename entries
    // here, born no earlier than the clock read just before the making: its
    // birth time, which no rename changes, is the proof that the folders
    // already there cannot give. Where the file system keeps no birth time,
    // a folder made there is Unproven.
    MadeFolder makeSubfolder(const std::wstring& name, OpenFolder& made) const;
    // Makes a symbolic link `name` holding `target`. An entry of that name
    // that is not a folder is replaced, never followed.
    bool createSymbolicLink(const std::wstring& target, const std::wstring& name) const;
    // Removes the entry `name` unless it is a folder (EISDIR); a link is
    // removed as a link.
    bool removeNonFolder(const std::wstring& name) const;

private:
    friend class OutputFile;

    int handle_ = -1;
};

// Called with the name of each subfolder makeSubfolder made, between the
// making and the opening: the moment at which another user may swap it for
// something else. Tests use it to do that right then. Nothing is called by
// default.
using FolderMakingPause = std::function<void(const std::wstring& name)>;
void setFolderMakingPause(FolderMakingPause pause);

}  // namespace platform
