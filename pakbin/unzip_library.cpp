#include "pakbin/unzip_library.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "pakbin/archive_view.h"
#include "pakbin/folder_utilities.h"
#include "pakbin/member_reader.h"
#include "platform/code_page_437.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/image_file.h"
#include "platform/last_error.h"
#include "platform/link_target.h"
#include "platform/open_folder.h"
#include "platform/text_encoding.h"

namespace pakbin {

namespace {

constexpr std::size_t kChunkSize = 1 << 16;
// Longer link targets are not paths any file system takes.
constexpr std::size_t kLinkTargetCapacity = 4096;
constexpr int kPasswordBufferSize = 80;
constexpr uLong kEncryptedFlag = 1;
// General-purpose flag bit 11: the name is UTF-8. Without it the zip format
// says code page 437, which is what Windows tools write.
constexpr uLong kUtf8NameFlag = 1 << 11;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;
constexpr int kHostUnix = 3;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeSymbolicLink = 0120000;
constexpr char kLocalHeaderSignature[] = {'P', 'K', 3, 4};
// The system's longest path, its terminator included. Members are reached
// by descriptor, which knows no such limit, but a member that lies deeper
// could not be named by the installer, nor removed with its folder.
constexpr std::size_t kPathCapacity = 4096;
// A central directory entry's fixed part, before its name, extra field and
// comment.
constexpr uint64_t kCentralHeaderSize = 46;

// Where the zip library is in the archive; its reads go through the view.
struct ArchiveStream {
    ArchiveView view;
    uint64_t position = 0;
};

voidpf ZCALLBACK viewOpen(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK viewRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* archive = static_cast<ArchiveStream*>(stream);
    const std::size_t got =
        archive->view.copyAt(archive->position, static_cast<char*>(buffer), size);
    archive->position += got;
    return static_cast<uLong>(got);
}

uLong ZCALLBACK viewWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK viewTell(voidpf, voidpf stream)
{
    return static_cast<ArchiveStream*>(stream)->position;
}

long ZCALLBACK viewSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* archive = static_cast<ArchiveStream*>(stream);
    const uint64_t end = archive->view.end();
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? archive->position
                    : origin == ZLIB_FILEFUNC_SEEK_END ? end
                                                       : 0;
    if (offset > end || base > end - offset) {
        return -1;
    }
    archive->position = base + offset;
    return 0;
}

int ZCALLBACK viewClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK viewError(voidpf, voidpf stream)
{
    return static_cast<ArchiveStream*>(stream)->view.failed() ? 1 : 0;
}

std::vector<std::string> splitComponents(const std::string& name)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) {
            slash = name.size();
        }
        std::string component = name.substr(start, slash - start);
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = slash + 1;
    }
    return components;
}

bool hasParentComponent(const std::vector<std::string>& components)
{
    return std::find(components.begin(), components.end(), "..") != components.end();
}

// A name the member can be written under, as UTF-8 text, or nothing. Each
// name read here is a different text, so two members never become one
// file: bytes that are not what the flag says are refused rather than
// replaced, and a NUL would end the name early at the system.
std::optional<std::string> memberNameText(const std::string& raw, uLong flag, std::string& why)
{
    if (raw.find('\0') != std::string::npos) {
        why = "its name holds a NUL character";
        return std::nullopt;
    }
    if ((flag & kUtf8NameFlag) == 0) {
        return platform::toUtf8(platform::fromCodePage437(raw));
    }
    if (!platform::isUtf8Text(raw)) {
        why = "its name is marked as UTF-8 but is not";
        return std::nullopt;
    }
    return raw;
}

// A refused name as it can be shown: with replacement characters.
std::string shownName(const std::string& raw)
{
    std::wstring name = platform::fromUtf8(raw);
    std::replace(name.begin(), name.end(), L'\0', L'\uFFFD');
    return platform::toUtf8(name);
}

// The system's text for the reason the last operation failed.
std::string lastErrorText()
{
    const uint32_t code = platform::lastError();
    return platform::toUtf8(
        platform::systemErrorText(code).value_or(L"error " + std::to_wstring(code)));
}

// One line to the print callback, its line end sent on its own.
void printLine(const UnzipOptions& options, const UnzipCallbacks& callbacks,
               const std::string& text)
{
    if (options.quiet || callbacks.print == nullptr) {
        return;
    }
    callbacks.print(text.c_str(), static_cast<unsigned long>(text.size()));
    callbacks.print("\n", 1);
}

class Extraction {
public:
    // `root` is the target folder, held open: every member is reached from
    // it one name at a time. `view` is the archive the library reads.
    Extraction(const UnzipOptions& options, const UnzipCallbacks& callbacks, unzFile zip,
               ArchiveView& view, platform::OpenFolder root)
        : options_(options), callbacks_(callbacks), zip_(zip), view_(view), root_(std::move(root))
    {}

    int run();

private:
    struct Member {
        std::string name;
        // Empty when the name can be used; else why it cannot.
        std::string nameRefusal;
        std::vector<std::string> components;
        unz_file_info64 info{};
        bool isFolder = false;
        bool isLink = false;
        bool hasUnixMode = false;
        uint32_t mode = 0;
    };
    // A folder member's mode, applied once every member is in.
    struct FolderMode {
        std::string name;
        std::vector<std::string> components;
        platform::EntryIdentity identity;
        uint32_t mode = 0;
    };

    void print(const std::string& text);
    void warn(const Member& member, const std::string& reason);
    void writeFailed(const Member& member);
    bool makeFolder(const Member& member, const platform::OpenFolder& parent,
                    const std::wstring& name, platform::OpenFolder& folder, const char* cannotMake,
                    std::string (*refusal)(platform::EntryType));
    bool enterFolder(const Member& member, const platform::OpenFolder& parent,
                     const std::wstring& name, platform::OpenFolder& folder);
    bool openMemberFolder(const Member& member, platform::OpenFolder& folder);
    bool reopenFolder(const std::vector<std::string>& components, platform::OpenFolder& folder);
    bool mayReplace(const Member& member, const platform::OpenFolder& folder,
                    const std::wstring& name);
    void extractMember(Member& member);
    void extractFolder(const Member& member, const platform::OpenFolder& parent,
                       const std::wstring& name);
    void extractLink(const Member& member, const platform::OpenFolder& folder,
                     const std::wstring& name);
    void extractFile(const Member& member, const platform::OpenFolder& folder,
                     const std::wstring& name);
    bool askPassword(const Member& member);
    void readFailed(const Member& member, int code);
    void report(const Member& member);
    bool stopAsked(const Member& member);
    bool directoryGoesOn(uint64_t walkEnd);
    int directoryDamaged(uint64_t member);
    int directoryGoesOnError(uint64_t members);
    void applyFolderModes();

    const UnzipOptions& options_;
    const UnzipCallbacks& callbacks_;
    unzFile zip_;
    ArchiveView& view_;
    platform::OpenFolder root_;
    std::vector<FolderMode> folderModes_;
    // Folders this extraction made; only they take the mode of a member.
    std::set<platform::EntryIdentity> createdFolders_;
    std::vector<char> buffer_ = std::vector<char>(kChunkSize);
    int fatal_ = unzip_code::kOk;
    int archiveError_ = unzip_code::kOk;
    bool warning_ = false;
    bool passwordsCancelled_ = false;
    std::size_t filesExtracted_ = 0;
    std::size_t skippedForPassword_ = 0;
    std::size_t skippedUnsupported_ = 0;
};

void Extraction::print(const std::string& text)
{
    printLine(options_, callbacks_, text);
}

void Extraction::warn(const Member& member, const std::string& reason)
{
    print("warning:  skipped \"" + member.name + "\": " + reason);
    warning_ = true;
}

// A file that was made but cannot be written ends the extraction, as in
// UnZip, whose code for it says "disk full" whatever the reason: the payload
// did not unpack, whether the disk filled or failed.
void Extraction::writeFailed(const Member& member)
{
    print("error:  cannot write \"" + member.name + "\": " + lastErrorText());
    fatal_ = unzip_code::kDiskFull;
}

bool Extraction::stopAsked(const Member& member)
{
    if (callbacks_.service == nullptr ||
        callbacks_.service(member.name.c_str(), member.info.uncompressed_size) == 0) {
        return false;
    }
    print("error:  \"" + member.name + "\": not extracted, the extraction was asked to stop");
    fatal_ = unzip_code::kAborted;
    return true;
}

// Makes a folder of a member's path, or the member's own, into `folder`.
// Only a folder proven to be the one made is noted as made; what the name
// led to otherwise (another user's swap put a folder of someone else's
// there, maybe) is left as it is, and the member fails.
bool Extraction::makeFolder(const Member& member, const platform::OpenFolder& parent,
                            const std::wstring& name, platform::OpenFolder& folder,
                            const char* cannotMake, std::string (*refusal)(platform::EntryType))
{
    switch (parent.makeSubfolder(name, folder)) {
    case platform::MadeFolder::Made:
        if (std::optional<platform::EntryIdentity> identity = folder.identity()) {
            createdFolders_.insert(*identity);
        }
        return true;
    case platform::MadeFolder::Unproven: {
        const platform::EntryType now = parent.entryType(name);
        warn(member, now == platform::EntryType::Folder || now == platform::EntryType::Missing
                         ? "the folder made for it cannot be told from one moved into its place"
                         : refusal(now));
        return false;
    }
    case platform::MadeFolder::Failed:
        break;
    }
    warn(member, cannotMake);
    return false;
}

// Why a folder on a member's path could not be entered, from what its name
// holds now.
std::string folderRefusal(platform::EntryType type)
{
    switch (type) {
    case platform::EntryType::SymbolicLink:
        return "its path leads through a symbolic link";
    case platform::EntryType::File:
    case platform::EntryType::Other:
        return "its folder is a file";
    default:
        return "cannot open its folder";
    }
}

// Why a folder member's own folder could not be entered.
std::string placeRefusal(platform::EntryType type)
{
    switch (type) {
    case platform::EntryType::SymbolicLink:
        return "a symbolic link stands in its place";
    case platform::EntryType::File:
    case platform::EntryType::Other:
        return "a file stands in its place";
    default:
        return "cannot open the folder";
    }
}

// Opens one folder of a member's path, made when missing. Only a real
// folder is entered: a link there would carry the member elsewhere. The
// name is opened without following a link whatever it held a moment
// before, since whoever can write the parent may swap a folder for a link
// at any time.
bool Extraction::enterFolder(const Member& member, const platform::OpenFolder& parent,
                             const std::wstring& name, platform::OpenFolder& folder)
{
    const platform::EntryType type = parent.entryType(name);
    if (type == platform::EntryType::Missing) {
        return makeFolder(member, parent, name, folder, "cannot create its folder", folderRefusal);
    }
    if (type != platform::EntryType::Folder) {
        warn(member, folderRefusal(type));
        return false;
    }
    if (!parent.openSubfolder(name, folder)) {
        warn(member, folderRefusal(parent.entryType(name)));
        return false;
    }
    return true;
}

// The folder the member goes into, walked to from the target folder; the
// target itself (left closed in `folder`) for a member at the top.
bool Extraction::openMemberFolder(const Member& member, platform::OpenFolder& folder)
{
    for (std::size_t i = 0; i + 1 < member.components.size(); ++i) {
        platform::OpenFolder next;
        if (!enterFolder(member, i == 0 ? root_ : folder, platform::fromUtf8(member.components[i]),
                         next)) {
            return false;
        }
        folder = std::move(next);
    }
    return true;
}

// The folder the components name now, walked to from the target without
// entering any link; nothing is made.
bool Extraction::reopenFolder(const std::vector<std::string>& components,
                              platform::OpenFolder& folder)
{
    for (std::size_t i = 0; i < components.size(); ++i) {
        platform::OpenFolder next;
        if (!(i == 0 ? root_ : folder).openSubfolder(platform::fromUtf8(components[i]), next)) {
            return false;
        }
        folder = std::move(next);
    }
    return true;
}

bool Extraction::mayReplace(const Member& member, const platform::OpenFolder& folder,
                            const std::wstring& name)
{
    if (folder.entryType(name) == platform::EntryType::Missing) {
        return true;
    }
    if (options_.promptToOverwrite && callbacks_.replace != nullptr) {
        return callbacks_.replace(member.name.c_str()) == kReplaceYes;
    }
    return options_.overwriteAlways;
}

bool Extraction::askPassword(const Member& member)
{
    if (!passwordsCancelled_ && callbacks_.password != nullptr) {
        std::string buffer(kPasswordBufferSize, '\0');
        std::string prompt = "[" + options_.zipFileName + "] " + member.name + " password: ";
        if (callbacks_.password(buffer.data(), kPasswordBufferSize, prompt.c_str(),
                                member.name.c_str()) == kPasswordCancelAll) {
            passwordsCancelled_ = true;
        }
    }
    return false;
}

void Extraction::readFailed(const Member& member, int code)
{
    std::string reason;
    switch (code) {
    case UNZ_ERRNO:
        reason = "the archive ends early";
        fatal_ = unzip_code::kUnexpectedEnd;
        break;
    case UNZ_INTERNALERROR:
    case Z_MEM_ERROR:
        reason = "not enough memory";
        fatal_ = unzip_code::kNoMemory;
        break;
    case UNZ_BADZIPFILE:
        reason = "its header is damaged";
        archiveError_ = unzip_code::kSevereArchiveError;
        break;
    case UNZ_CRCERROR:
        reason = "its checksum (CRC) does not match its data";
        break;
    case Z_DATA_ERROR:
        reason = "its compressed data is invalid";
        break;
    case kMemberEndsEarly:
        reason = "its data ends before its recorded size of " +
                 std::to_string(member.info.uncompressed_size) + " bytes";
        break;
    case kMemberRunsLong:
        reason = "its data runs past its recorded size of " +
                 std::to_string(member.info.uncompressed_size) + " bytes";
        break;
    default:
        reason = "its data cannot be read (code " + std::to_string(code) + ")";
        break;
    }
    if (archiveError_ == unzip_code::kOk && fatal_ == unzip_code::kOk) {
        archiveError_ = unzip_code::kArchiveError;
    }
    print("error:  \"" + member.name + "\": " + reason);
}

void Extraction::extractFolder(const Member& member, const platform::OpenFolder& parent,
                               const std::wstring& name)
{
    const platform::EntryType type = parent.entryType(name);
    platform::OpenFolder folder;
    if (type == platform::EntryType::Missing) {
        if (!makeFolder(member, parent, name, folder, "cannot create the folder", placeRefusal)) {
            return;
        }
    } else if (type != platform::EntryType::Folder) {
        warn(member, placeRefusal(type));
        return;
    } else if (!parent.openSubfolder(name, folder)) {
        warn(member, placeRefusal(parent.entryType(name)));
        return;
    }
    // Applied at the end: a folder without write permission would refuse
    // its own members. A folder that was there before keeps its mode.
    std::optional<platform::EntryIdentity> identity = folder.identity();
    if (member.hasUnixMode && identity && createdFolders_.count(*identity) != 0) {
        folderModes_.push_back({member.name, member.components, *identity, member.mode});
    }
}

void Extraction::extractLink(const Member& member, const platform::OpenFolder& folder,
                             const std::wstring& name)
{
    if (member.info.uncompressed_size >= kLinkTargetCapacity) {
        warn(member, "its link target is too long");
        return;
    }
    MemberReader reader(zip_, view_, member.info);
    int rc = reader.open();
    if (rc != UNZ_OK) {
        readFailed(member, rc);
        return;
    }
    std::string target;
    for (;;) {
        int got = reader.read(buffer_.data(), static_cast<unsigned>(buffer_.size()));
        if (got < 0) {
            readFailed(member, got);
            return;
        }
        if (got == 0) {
            break;
        }
        target.append(buffer_.data(), static_cast<std::size_t>(got));
    }
    if (!platform::linkTargetStaysInside(target, member.components.size() - 1)) {
        warn(member, "its link target \"" + target + "\" leaves the folder");
        return;
    }
    if (!mayReplace(member, folder, name)) {
        return;
    }
    if (!folder.createSymbolicLink(platform::fromUtf8(target), name)) {
        warn(member, "cannot create the link: " + lastErrorText());
        return;
    }
    ++filesExtracted_;
}

// Half a member is worse than none: nobody could tell it is cut. Whatever
// ended it, the file goes, as its name alone would pass it for whole.
void discardFile(platform::OutputFile& out, const platform::OpenFolder& folder,
                 const std::wstring& name)
{
    out.close();
    folder.removeNonFolder(name);
}

void Extraction::extractFile(const Member& member, const platform::OpenFolder& folder,
                             const std::wstring& name)
{
    if (!mayReplace(member, folder, name)) {
        return;
    }
    MemberReader reader(zip_, view_, member.info);
    int rc = reader.open();
    if (rc != UNZ_OK) {
        readFailed(member, rc);
        return;
    }
    platform::OutputFile out;
    if (!out.create(folder, name)) {
        warn(member, "cannot create the file: " + lastErrorText());
        return;
    }
    for (;;) {
        int got = reader.read(buffer_.data(), static_cast<unsigned>(buffer_.size()));
        if (got < 0) {
            readFailed(member, got);
            discardFile(out, folder, name);
            return;
        }
        if (got == 0) {
            break;
        }
        if (!out.write(std::string_view(buffer_.data(), static_cast<std::size_t>(got)))) {
            writeFailed(member);
            discardFile(out, folder, name);
            return;
        }
        if (stopAsked(member)) {
            discardFile(out, folder, name);
            return;
        }
    }
    // Through the open file: its name may lead elsewhere by now.
    if (member.hasUnixMode && !out.setPermissionBits(member.mode)) {
        warn(member, "cannot set its permissions: " + lastErrorText());
    }
    if (!out.close()) {
        writeFailed(member);
        discardFile(out, folder, name);
        return;
    }
    ++filesExtracted_;
}

void Extraction::report(const Member& member)
{
    if (callbacks_.sendApplicationMessage == nullptr) {
        return;
    }
    MemberReport report;
    report.uncompressedSize = member.info.uncompressed_size;
    report.compressedSize = member.info.compressed_size;
    if (member.info.uncompressed_size > 0 &&
        member.info.compressed_size < member.info.uncompressed_size) {
        report.compressionFactor = static_cast<unsigned>(100 - member.info.compressed_size * 100 /
                                                                   member.info.uncompressed_size);
    }
    report.month = member.info.tmu_date.tm_mon + 1;
    report.day = member.info.tmu_date.tm_mday;
    report.year = member.info.tmu_date.tm_year;
    report.hour = member.info.tmu_date.tm_hour;
    report.minute = member.info.tmu_date.tm_min;
    report.encrypted = (member.info.flag & kEncryptedFlag) != 0;
    report.methodName = member.info.compression_method == kMethodDeflated ? "Defl:N"
                        : member.info.compression_method == kMethodStored ? "Stored"
                                                                          : "Unknown";
    report.memberName = member.name;
    report.crc = static_cast<uint32_t>(member.info.crc);
    callbacks_.sendApplicationMessage(report);
}

void Extraction::extractMember(Member& member)
{
    if (!member.nameRefusal.empty()) {
        warn(member, member.nameRefusal);
        return;
    }
    const bool absolute = !member.name.empty() && member.name.front() == '/';
    member.components = splitComponents(member.name);
    if (absolute || hasParentComponent(member.components)) {
        warn(member, "its name leaves the target folder");
        return;
    }
    if (member.components.empty()) {
        return;
    }
    if (!options_.recreateFolders) {
        if (member.isFolder) {
            return;
        }
        member.components.erase(member.components.begin(), member.components.end() - 1);
    }
    std::size_t pathLength = options_.extractDir.size();
    for (const std::string& component : member.components) {
        pathLength += 1 + component.size();
    }
    if (pathLength >= kPathCapacity) {
        warn(member, "its path is too long");
        return;
    }
    if ((member.info.flag & kEncryptedFlag) != 0) {
        askPassword(member);
        print("   skipping: " + member.name + "  unable to get password");
        ++skippedForPassword_;
        return;
    }
    if (!member.isFolder && member.info.compression_method != kMethodStored &&
        member.info.compression_method != kMethodDeflated) {
        print("   skipping: " + member.name + "  unsupported compression method " +
              std::to_string(member.info.compression_method));
        ++skippedUnsupported_;
        return;
    }
    print("  inflating: " + member.name);
    platform::OpenFolder memberFolder;
    if (!openMemberFolder(member, memberFolder)) {
        return;
    }
    const platform::OpenFolder& folder = memberFolder.isOpen() ? memberFolder : root_;
    const std::wstring name = platform::fromUtf8(member.components.back());
    if (member.isFolder) {
        extractFolder(member, folder, name);
    } else if (member.isLink) {
        extractLink(member, folder, name);
    } else {
        extractFile(member, folder, name);
    }
    report(member);
}

// The library reads a directory entry wherever it is told to: one found
// where the walk ended means the directory goes on past the count.
bool Extraction::directoryGoesOn(uint64_t walkEnd)
{
    return unzSetOffset64(zip_, walkEnd) == UNZ_OK;
}

// The directory's entry of the member numbered `member` (from 1; 0 for the
// directory's end) could not be read.
int Extraction::directoryDamaged(uint64_t member)
{
    const std::string where =
        member == 0 ? "its end record" : "the entry of member " + std::to_string(member);
    print("error:  the archive's directory is damaged: cannot read " + where +
          (view_.failed() ? " (" + lastErrorText() + ")" : std::string()));
    return unzip_code::kSevereArchiveError;
}

int Extraction::directoryGoesOnError(uint64_t members)
{
    print("error:  the archive's directory goes on past the " + std::to_string(members) +
          " members its end record counts");
    return unzip_code::kSevereArchiveError;
}

// Deepest first, so that a folder closed to writing is closed last. Each
// folder is walked to again without following a link, and takes its mode
// only when it is still the folder this extraction made.
void Extraction::applyFolderModes()
{
    for (auto it = folderModes_.rbegin(); it != folderModes_.rend(); ++it) {
        platform::OpenFolder folder;
        if (!reopenFolder(it->components, folder) || folder.identity() != it->identity ||
            !folder.setPermissionBits(it->mode)) {
            print("warning:  cannot set the permissions of \"" + it->name + "\"");
            warning_ = true;
        }
    }
}

int Extraction::run()
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip_, &global) != UNZ_OK) {
        return directoryDamaged(0);
    }
    int rc = unzGoToFirstFile(zip_);
    if (global.number_entry == 0) {
        // A count of 65,536 members wraps to 0 where no zip64 record
        // holds the real one.
        if (rc == UNZ_OK) {
            return directoryGoesOnError(0);
        }
        print("error:  the archive holds no members");
        return unzip_code::kNoMembersFound;
    }
    uint64_t members = 0;
    // Where the directory entries walked so far end, as the library counts
    // offsets in the archive.
    uint64_t walkEnd = 0;
    while (rc == UNZ_OK && fatal_ == unzip_code::kOk) {
        ++members;
        Member member;
        if (unzGetCurrentFileInfo64(zip_, &member.info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            return directoryDamaged(members);
        }
        walkEnd = unzGetOffset64(zip_) + kCentralHeaderSize + member.info.size_filename +
                  member.info.size_file_extra + member.info.size_file_comment;
        std::string raw(member.info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(zip_, &member.info, raw.data(), raw.size(), nullptr, 0, nullptr,
                                    0) != UNZ_OK) {
            return directoryDamaged(members);
        }
        raw.resize(member.info.size_filename);
        std::optional<std::string> name = memberNameText(raw, member.info.flag, member.nameRefusal);
        member.name = name ? *name : shownName(raw);
        member.isFolder = !member.name.empty() && member.name.back() == '/';
        member.hasUnixMode =
            (member.info.version >> 8) == kHostUnix && (member.info.external_fa >> 16) != 0;
        if (member.hasUnixMode) {
            uint32_t mode = static_cast<uint32_t>(member.info.external_fa >> 16);
            member.isLink = !member.isFolder && (mode & kTypeMask) == kTypeSymbolicLink;
            member.mode = mode & 0777;
        }
        if (stopAsked(member)) {
            break;
        }
        extractMember(member);
        // The walk ends at the count, whatever the library would do: it
        // takes a count of 65,535 for "more may follow", the zip64 mark,
        // even where no zip64 record is there to say how many.
        rc = members == global.number_entry ? UNZ_END_OF_LIST_OF_FILE : unzGoToNextFile(zip_);
    }
    if (fatal_ != unzip_code::kOk) {
        return fatal_;
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        return directoryDamaged(members + 1);
    }
    // The count ended the walk; the directory itself must end there too, or
    // members beyond the count (a count that wrapped, one set too low)
    // would be dropped without a word.
    if (directoryGoesOn(walkEnd)) {
        archiveError_ = directoryGoesOnError(members);
    }
    applyFolderModes();
    if (members == 0) {
        return unzip_code::kNoMembersFound;
    }
    if (archiveError_ != unzip_code::kOk) {
        return archiveError_;
    }
    if (filesExtracted_ == 0 && skippedForPassword_ + skippedUnsupported_ > 0 && !warning_) {
        return skippedUnsupported_ > 0 ? unzip_code::kAllUnsupported : unzip_code::kAllBadPassword;
    }
    if (warning_ || skippedForPassword_ + skippedUnsupported_ > 0) {
        return unzip_code::kWarning;
    }
    return unzip_code::kOk;
}

// Where the archive ends, and where it would start: behind the image of a
// program of ours, or at the start of any other file.
void locateArchive(const std::wstring& path, ArchiveView& view, uint64_t& start)
{
    start = 0;
    std::optional<platform::ImageLayout> layout = platform::readImageLayoutOfFile(path);
    if (!layout) {
        return;
    }
    start = layout->imageEnd();
    uint64_t signature = layout->directory.certificateOffset;
    if (signature != 0) {
        view.setEnd(signature);
    }
}

// A file whose archive starts behind the image but whose directory cannot
// be found was cut short; one with no archive there has none.
int missingArchiveCode(const UnzipOptions& options, const UnzipCallbacks& callbacks,
                       ArchiveView& view, uint64_t start)
{
    char head[sizeof kLocalHeaderSignature] = {};
    if (view.copyAt(start, head, sizeof head) == sizeof head &&
        std::equal(head, head + sizeof head, kLocalHeaderSignature)) {
        printLine(options, callbacks,
                  "error:  \"" + options.zipFileName + "\" ends before its archive's directory");
        return unzip_code::kUnexpectedEnd;
    }
    printLine(options, callbacks,
              "error:  \"" + options.zipFileName +
                  "\" holds no archive, or its end record is damaged");
    return unzip_code::kArchiveNotFound;
}

int unzipArchive(const UnzipOptions& options, const UnzipCallbacks& callbacks)
{
    if (options.zipFileName.empty() || options.extractDir.empty()) {
        printLine(options, callbacks, "error:  no archive or no target folder was named");
        return unzip_code::kBadParameter;
    }
    std::wstring archivePath = platform::fromUtf8(options.zipFileName);
    ArchiveStream archive;
    if (!archive.view.open(archivePath)) {
        printLine(options, callbacks,
                  "error:  cannot open \"" + options.zipFileName + "\": " + lastErrorText());
        return unzip_code::kArchiveNotFound;
    }
    uint64_t start = 0;
    locateArchive(archivePath, archive.view, start);

    zlib_filefunc64_def io{};
    io.zopen64_file = viewOpen;
    io.zread_file = viewRead;
    io.zwrite_file = viewWrite;
    io.ztell64_file = viewTell;
    io.zseek64_file = viewSeek;
    io.zclose_file = viewClose;
    io.zerror_file = viewError;
    io.opaque = &archive;
    unzFile zip = unzOpen2_64(options.zipFileName.c_str(), &io);
    if (zip == nullptr) {
        return missingArchiveCode(options, callbacks, archive.view, start);
    }
    std::wstring root = platform::fromUtf8(options.extractDir);
    platform::OpenFolder rootFolder;
    if (makeDirectories(root) == 0 || !rootFolder.open(root)) {
        printLine(options, callbacks,
                  "error:  cannot make or open the folder \"" + options.extractDir +
                      "\": " + lastErrorText());
        unzClose(zip);
        return unzip_code::kBadParameter;
    }
    int result = Extraction(options, callbacks, zip, archive.view, std::move(rootFolder)).run();
    unzClose(zip);
    return result;
}

}  // namespace

int singleEntryUnzip(const UnzipOptions& options, const UnzipCallbacks& callbacks)
{
    try {
        return unzipArchive(options, callbacks);
    } catch (const std::bad_alloc&) {
        // A literal: there is no memory for a text made here.
        static constexpr char kText[] = "error:  not enough memory";
        if (!options.quiet && callbacks.print != nullptr) {
            callbacks.print(kText, sizeof kText - 1);
            callbacks.print("\n", 1);
        }
        return unzip_code::kNoMemory;
    }
}

}  // namespace pakbin
