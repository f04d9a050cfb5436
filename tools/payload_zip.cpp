#include "tools/payload_zip.h"

#include <dirent.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/link_target.h"
#include "platform/text_encoding.h"

namespace pakimage {

namespace {

// Version made by: Unix (3) in the high byte, so that readers take the high
// half of the external attributes as the file's mode; zip format 2.0 below.
constexpr uLong kVersionMadeByUnix = (3 << 8) | 20;
// MS-DOS directory attribute, for readers that look at the low half only.
constexpr uLong kDosDirectoryAttribute = 0x10;
// General-purpose flag bit 11: the name is UTF-8.
constexpr uLong kUtf8NameFlag = 1 << 11;
constexpr size_t kChunkSize = 1 << 16;
// The end record counts members in 16 bits, and this zip library writes no
// zip64 record for the count: a payload of more members would be read back
// with a count that is not its own, and the launcher refuses such an
// archive. 0xFFFF is also the zip64 mark, but where no zip64 record follows
// it counts exactly that many members, for the launcher as for unzip.
constexpr size_t kMemberCapacity = 0xFFFF;

std::string reason()
{
    return std::strerror(errno);
}

struct Member {
    std::string name;  // relative, "/"-separated, "/" at the end for folders
    std::string fullPath;
    struct stat status {};
    std::string linkTarget;  // for a symbolic link
};

bool readLinkTarget(Member& member, std::string& error)
{
    std::string target(static_cast<size_t>(member.status.st_size) + 1, '\0');
    const ssize_t length = readlink(member.fullPath.c_str(), target.data(), target.size());
    if (length < 0) {
        error = "cannot read " + member.fullPath + ": " + reason();
        return false;
    }
    target.resize(static_cast<size_t>(length));
    // The launcher refuses such a link, so the package would not unpack
    // as it was made.
    const size_t depth =
        static_cast<size_t>(std::count(member.name.begin(), member.name.end(), '/'));
    if (!platform::linkTargetStaysInside(target, depth)) {
        error = "cannot pack " + member.fullPath + ": its link target \"" + target +
                "\" leaves the payload folder";
        return false;
    }
    member.linkTarget = std::move(target);
    return true;
}

// Every entry below `folder`, folders before their contents, names sorted
// within each folder.
bool collect(const std::string& folder, const std::string& prefix, std::vector<Member>& members,
             std::string& error)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        error = "cannot read folder " + folder + ": " + reason();
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const bool readFailed = errno != 0;
    closedir(dir);
    if (readFailed) {
        error = "cannot read folder " + folder + ": " + reason();
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Member member;
        member.fullPath = folder + "/" + name;
        member.name = prefix + name;
        // The launcher reads a name marked as UTF-8 as exactly that, and
        // refuses one that is not.
        if (!platform::isUtf8Text(name)) {
            error = "cannot pack " + member.fullPath + ": its name is not UTF-8 text";
            return false;
        }
        if (lstat(member.fullPath.c_str(), &member.status) != 0) {
            error = "cannot read " + member.fullPath + ": " + reason();
            return false;
        }
        const mode_t type = member.status.st_mode & S_IFMT;
        if (type == S_IFDIR) {
            member.name += "/";
            const std::string childPrefix = member.name;
            const std::string childFolder = member.fullPath;
            members.push_back(std::move(member));
            if (!collect(childFolder, childPrefix, members, error)) {
                return false;
            }
        } else if (type == S_IFLNK) {
            if (!readLinkTarget(member, error)) {
                return false;
            }
            members.push_back(std::move(member));
        } else if (type == S_IFREG) {
            members.push_back(std::move(member));
        } else {
            error = "cannot pack " + member.fullPath + ": not a file, folder or symbolic link";
            return false;
        }
    }
    return true;
}

zip_fileinfo fileInfo(const struct stat& status)
{
    zip_fileinfo info{};
    struct tm local {};
    const time_t modified = status.st_mtime;
    localtime_r(&modified, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    info.dosDate = 0;
    info.external_fa = static_cast<uLong>(status.st_mode & 0xffff) << 16;
    if (S_ISDIR(status.st_mode)) {
        info.external_fa |= kDosDirectoryAttribute;
    }
    return info;
}

bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; });
}

bool writeMember(zipFile zip, const Member& member, std::string& error)
{
    const zip_fileinfo info = fileInfo(member.status);
    const bool isFile = S_ISREG(member.status.st_mode);
    const int method = isFile ? Z_DEFLATED : 0;
    const int level = isFile ? Z_BEST_COMPRESSION : 0;
    // Zip64 records only where a member needs them; plain readers handle the rest.
    const int zip64 = isFile && static_cast<uint64_t>(member.status.st_size) >= 0xffffffffu ? 1 : 0;
    const uLong flags = isAscii(member.name) ? 0 : kUtf8NameFlag;

    const std::string& linkTarget = member.linkTarget;
    std::ifstream in;
    if (isFile) {
        in.open(member.fullPath, std::ios::binary);
        if (!in) {
            error = "cannot read " + member.fullPath + ": " + reason();
            return false;
        }
    }

    if (zipOpenNewFileInZip4_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, kVersionMadeByUnix, flags, zip64) != ZIP_OK) {
        error = "cannot add " + member.name + " to the archive";
        return false;
    }
    bool written = true;
    if (!linkTarget.empty()) {
        written = zipWriteInFileInZip(zip, linkTarget.data(),
                                      static_cast<unsigned>(linkTarget.size())) == ZIP_OK;
    }
    if (isFile) {
        std::vector<char> chunk(kChunkSize);
        while (written && in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const std::streamsize got = in.gcount();
            if (got > 0) {
                written =
                    zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(got)) == ZIP_OK;
            }
        }
        if (in.bad()) {
            zipCloseFileInZip(zip);
            error = "cannot read " + member.fullPath + ": " + reason();
            return false;
        }
    }
    if (zipCloseFileInZip(zip) != ZIP_OK || !written) {
        error = "cannot write " + member.name + " into the archive";
        return false;
    }
    return true;
}

}  // namespace

bool appendPayloadZip(const std::string& filePath, const std::string& folder, std::string& error)
{
    std::vector<Member> members;
    if (!collect(folder, "", members, error)) {
        return false;
    }
    if (members.size() > kMemberCapacity) {
        error = "payload folder " + folder + " holds " + std::to_string(members.size()) +
                " files, folders and links; a package holds at most " +
                std::to_string(kMemberCapacity);
        return false;
    }

    // Opening for "create after" appends the archive behind the bytes the
    // file holds and counts every offset from the start of the file.
    zipFile zip = zipOpen64(filePath.c_str(), APPEND_STATUS_CREATEAFTER);
    if (zip == nullptr) {
        error = "cannot open " + filePath + " to append the payload";
        return false;
    }
    for (const Member& member : members) {
        if (!writeMember(zip, member, error)) {
            zipClose(zip, nullptr);
            return false;
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK) {
        error = "cannot finish the payload archive in " + filePath;
        return false;
    }
    return true;
}

}  // namespace pakimage
