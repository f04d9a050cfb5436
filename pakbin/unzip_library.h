// The zip library as the payload extraction expects it: one call that
// extracts every member of an archive into a folder, asks its questions
// through callbacks and answers with the return codes of the classic unzip
// library. Any archive reader can sit behind it.
#pragma once

#include <cstdint>
#include <string>

namespace pakbin {

namespace unzip_code {
inline constexpr int kOk = 0;
inline constexpr int kWarning = 1;             // one or more members had problems
inline constexpr int kArchiveError = 2;        // a member's data is damaged
inline constexpr int kSevereArchiveError = 3;  // the archive's directory is damaged
inline constexpr int kNoMemory = 4;            // 4 to 8
inline constexpr int kArchiveNotFound = 9;
inline constexpr int kBadParameter = 10;
inline constexpr int kNoMembersFound = 11;
inline constexpr int kDiskFull = 50;
inline constexpr int kUnexpectedEnd = 51;
inline constexpr int kAllUnsupported = 81;
inline constexpr int kAllBadPassword = 82;
inline constexpr int kAborted = 80;  // stopped by the service callback
}  // namespace unzip_code

// Answers of the replace callback; any other answer keeps the existing file.
inline constexpr int kReplaceYes = 102;
// Answers of the password callback. Members are never decrypted: every
// answer skips the member, and cancel-all also skips every later one
// without asking again.
inline constexpr int kPasswordCancel = -1;
inline constexpr int kPasswordCancelAll = -2;

// The extraction's settings; everything not named here is "extract every
// member, no listing, no test, no line-end translation".
struct UnzipOptions {
    // Ask the replace callback before overwriting an existing file.
    bool promptToOverwrite = false;
    // Overwrite without asking (when not prompting).
    bool overwriteAlways = false;
    // Send no text to the print callback.
    bool quiet = false;
    // Recreate the members' folders; otherwise every file lands in the
    // target folder itself.
    bool recreateFolders = false;
    std::string zipFileName;  // narrow path of the archive (or the program holding it)
    std::string extractDir;   // narrow path of the target folder
};

// What the library knows of a member once it is done with it.
struct MemberReport {
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    unsigned compressionFactor = 0;  // per cent saved
    unsigned month = 0, day = 0, year = 0, hour = 0, minute = 0;
    bool encrypted = false;
    std::string methodName;
    std::string memberName;
    uint32_t crc = 0;
};

struct UnzipCallbacks {
    // Progress and warning texts, line ends sent on their own; returns the size.
    unsigned long (*print)(const char* text, unsigned long size) = nullptr;
    // Asked before an existing file is overwritten (with promptToOverwrite).
    int (*replace)(const char* fileName) = nullptr;
    // Asked for each encrypted member until it answers kPasswordCancelAll.
    int (*password)(char* buffer, int bufferSize, const char* prompt,
                    const char* memberName) = nullptr;
    // Told about every member handled.
    void (*sendApplicationMessage)(const MemberReport& member) = nullptr;
    // Asked before each member and after each piece of a member written,
    // with the member's name and size. An answer other than 0 stops the
    // extraction there: a member partly written is removed, and the
    // extraction ends with kAborted.
    int (*service)(const char* memberName, uint64_t size) = nullptr;
};

// Extracts every member of the archive into the folder (made when missing).
// Member names that would land outside the folder (absolute paths, ".."
// components, a path through a symbolic link, a link whose target leaves
// the folder) are never written and count as a warning. Unix permission
// bits stored with a member are restored, without set-user-id, set-group-id
// and sticky bits.
int singleEntryUnzip(const UnzipOptions& options, const UnzipCallbacks& callbacks);

}  // namespace pakbin
