// The launcher's log files: the default log (or the user's "/u" Unicode log)
// in UTF-16LE with a byte-order mark, and the user's "/l" ANSI log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace pakbin {

inline constexpr std::size_t kLogPathCapacity = 516;
inline constexpr std::size_t kModulePathCapacity = 516;
inline constexpr std::size_t kCurrentDirectoryCapacity = 260;
inline constexpr std::size_t kAnsiEntryCapacity = 1024;
inline constexpr std::size_t kInstallerLogReadCapacity = 1024;
inline constexpr std::size_t kEnvironmentValueCapacity = 1024;

struct LogState {
    std::wstring defaultLogPath;
    // The "/l" or "/u" value; after a set-up without a user log, the
    // default log's path.
    std::wstring userLogPath;
    bool defaultLogOn = false;
    bool unicodeLogOn = false;
    bool ansiLogOn = false;
};

LogState& logState();

int setupLog();
int logHeader(const std::wstring& commandLine);

int writeLogEntry(const std::wstring& text, const std::wstring& logPath, bool enabled);
int writeUserLog(const std::wstring& text);
int writeAnsiLog(std::string_view text);
// Copies the installer's UTF-16LE log into the logs, line by line as it is
// read, so that memory stays flat whatever the file's size. Every
// remembered password is masked in the copied lines. Only a regular file
// is read, never through a link; anything else fails as an open does.
void copyInstallerLog(const std::wstring& path);

// The next bytes of a stream into `buffer`: how many (0 at its end), or
// nothing when reading failed, the reason left in platform::lastError().
using ByteSource = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;
// copyInstallerLog on an open stream: when reading fails part way, the
// lines read so far are logged, then message 0x44 with the error number.
void copyInstallerLogFrom(const ByteSource& source);

// Local date and time as "YYYY-MM-DD hh:mm:ss"; nothing when it cannot be made.
std::optional<std::wstring> timestamp();

std::wstring normalizeLineEnds(const std::wstring& text);

// File operations of the logs; an empty path gives 0. A log may be named
// in a folder that everybody can write to, and the launcher runs as root:
// each opens only a regular file, never through a symbolic link at the
// last component and never waiting on a named pipe, so that a path naming
// anything else is a log that cannot be created (or written).
int createLogFile(const std::wstring& path);
int createAnsiLogFile(const std::wstring& path);
int appendToFile(const std::wstring& path, std::string_view bytes);
// Appends in the text mode of the Windows run-time: every LF is written as
// CR LF.
int appendAnsiText(const std::wstring& path, std::string_view bytes);

// Writes an already fetched text to the default log, then to the user's log.
void writeToLogs(const std::wstring& text);
// Fetches a message with its inserts and writes it to the default log, then
// to the user's log.
void logMessage(uint32_t id, std::initializer_list<std::wstring> inserts = {});

}  // namespace pakbin
