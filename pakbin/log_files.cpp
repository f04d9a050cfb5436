#include "pakbin/log_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pakbin/folder_utilities.h"
#include "pakbin/launcher_resources.h"
#include "pakbin/message_text.h"
#include "pakbin/password_masking.h"
#include "pakbin/run_state.h"
#include "pakbin/string_utilities.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/local_time.h"
#include "platform/module.h"
#include "platform/text_encoding.h"
#include "platform/user.h"

namespace pakbin {

namespace {

constexpr std::string_view kByteOrderMark = "\xFF\xFE";
constexpr std::string_view kEntryEnd = std::string_view("\r\0\n\0", 4);
constexpr std::size_t kCommandTextCapacity = 1024;
// How much of the installer's log is read at a time.
constexpr std::size_t kInstallerLogChunkSize = 64 * 1024;

std::wstring folderPart(const std::wstring& path, bool& hasSeparator)
{
    std::size_t separator = path.rfind(kPathSeparator);
    hasSeparator = separator != std::wstring::npos;
    return hasSeparator ? path.substr(0, separator) : std::wstring();
}

// Sets up the "/l" or "/u" log. False when the file could not be created,
// which sends the caller on to try the same path as a Unicode log.
bool setupUserLog(LogState& logs, const RunState& state, std::vector<std::wstring>& made,
                  int& result)
{
    logs.defaultLogPath = logs.userLogPath;
    bool hasSeparator = false;
    std::wstring folder = folderPart(logs.userLogPath, hasSeparator);
    if (!hasSeparator) {
        // A current folder that cannot be read counts as empty: the bare
        // name is then used as it is.
        std::optional<std::wstring> current = platform::currentDirectory();
        if (current && !current->empty() && current->size() < kCurrentDirectoryCapacity) {
            if (makeDirectories(*current, &made) == 0) {
                removeMadeFolders(made);
                result = 0;
                return true;
            }
            logs.userLogPath = *current + kPathSeparator + logs.userLogPath;
            logs.defaultLogPath = logs.userLogPath;
        }
    } else if (makeDirectories(folder, &made) == 0) {
        removeMadeFolders(made);
        result = 0;
        return true;
    }

    if (state.unicodeLogRequested) {
        if (createLogFile(logs.userLogPath) != 0) {
            logs.unicodeLogOn = true;
            result = 1;
            return true;
        }
    } else if (createAnsiLogFile(logs.userLogPath) != 0) {
        logs.ansiLogOn = true;
        result = 1;
        return true;
    }
    return false;
}

void setupDefaultLogPath(LogState& logs, const std::wstring& modulePath,
                         std::vector<std::wstring>& made)
{
    bool hasSeparator = false;
    folderPart(modulePath, hasSeparator);
    std::wstring name =
        hasSeparator ? modulePath.substr(modulePath.rfind(kPathSeparator) + 1) : modulePath;
    std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        name.resize(dot);
    }
    std::wstring logFolder =
        readRcdataWideText(rcdata::kSupportLogFolder).value_or(kDefaultSupportLogFolder);
    std::wstring drive;
    getSystemDrive(drive);
    const std::wstring folder = drive + logFolder;
    // The log lies in the very folder made for it, whatever quotes the
    // system drive holds.
    const std::wstring madeFolder = folderMadeFor(folder);
    logs.defaultLogPath =
        (madeFolder.empty() ? folder : madeFolder) + kPathSeparator + name + L".txt";
    makeDirectories(folder, &made);
}

}  // namespace

LogState& logState()
{
    static LogState state;
    return state;
}

int setupLog()
{
    LogState& logs = logState();
    const RunState& state = runState();
    std::optional<std::wstring> modulePath = platform::ownModulePath();
    if (!modulePath || modulePath->size() >= kModulePathCapacity) {
        return 0;
    }
    // Folders made for a log that then cannot be made go again: a failed
    // log leaves no empty folder behind.
    std::vector<std::wstring> made;
    if (state.ansiLogRequested || state.unicodeLogRequested) {
        int result = 0;
        if (setupUserLog(logs, state, made, result)) {
            return result;
        }
    } else {
        setupDefaultLogPath(logs, *modulePath, made);
    }
    logs.userLogPath = logs.defaultLogPath;
    // Windows drops double quotes here, which no Windows name can hold. A
    // Linux name can, and this path never reaches a command line: the log
    // goes exactly where its folder was made, as the system drive or the
    // option names it, and never to a folder nobody named.
    if (createLogFile(logs.defaultLogPath) != 0) {
        logs.defaultLogOn = true;
    } else {
        removeMadeFolders(made);
    }
    return 1;
}

int logHeader(const std::wstring& commandLine)
{
    const LogState& logs = logState();
    std::optional<std::wstring> time = timestamp();
    if (!time) {
        return 0;
    }
    std::optional<std::wstring> modulePath = platform::ownModulePath();
    if (!modulePath || modulePath->size() >= kCommandTextCapacity) {
        return 0;
    }
    std::wstring command = *modulePath + L' ' + commandLine;
    if (command.size() >= kCommandTextCapacity) {
        return 0;
    }
    std::wstring header = messageText(msg::kRunHeader, {maskPasswords(command), *time});
    if (writeLogEntry(header, logs.defaultLogPath, logs.defaultLogOn) == 0) {
        return 0;
    }
    writeUserLog(header);

    std::optional<std::wstring> domain = platform::userDomain();
    if (!domain || domain->empty() || domain->size() >= kEnvironmentValueCapacity) {
        return 0;
    }
    std::optional<std::wstring> user = platform::userName();
    if (!user || user->size() >= kEnvironmentValueCapacity) {
        return 0;
    }
    std::wstring userLine = messageText(msg::kUser, {*domain + L'\\' + *user});
    if (writeLogEntry(userLine, logs.defaultLogPath, logs.defaultLogOn) == 0) {
        return 0;
    }
    writeUserLog(userLine);
    return 1;
}

std::wstring normalizeLineEnds(const std::wstring& text)
{
    std::wstring result;
    result.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        bool isLast = i + 1 == text.size();
        if (c == L'\n' && !isLast && (result.empty() || result.back() != L'\r')) {
            result += L"\r\n";
            if (text[i + 1] == L'\n') {
                ++i;
            }
        } else {
            result.push_back(c);
        }
    }
    return result;
}

int writeLogEntry(const std::wstring& text, const std::wstring& logPath, bool enabled)
{
    if (!enabled) {
        return 1;
    }
    // The entry and its two line ends in one write: an installer's long log
    // becomes many entries, each of which opens the file.
    std::string bytes = platform::toUtf16Le(normalizeLineEnds(text));
    bytes += kEntryEnd;
    bytes += kEntryEnd;
    return appendToFile(logPath, bytes);
}

int writeUserLog(const std::wstring& text)
{
    const LogState& logs = logState();
    writeLogEntry(text, logs.userLogPath, logs.unicodeLogOn);
    std::string narrow;
    if (wideToNarrow(text, narrow, kAnsiEntryCapacity) >= 0) {
        writeAnsiLog(narrow);
    }
    return 1;
}

int writeAnsiLog(std::string_view text)
{
    const LogState& logs = logState();
    if (text.empty() || !logs.ansiLogOn) {
        return 0;
    }
    std::string entry(text);
    entry += "\n\n";
    if (entry.size() >= kAnsiEntryCapacity) {
        return 0;
    }
    return appendAnsiText(logs.userLogPath, entry);
}

void copyInstallerLog(const std::wstring& path)
{
    // The installer may have left anything there: a link to a device that
    // never ends, a named pipe nobody writes to.
    platform::InputFile file;
    if (!file.openRegular(path, platform::FinalLink::Refuse)) {
        logMessage(msg::kExitUnknown, {std::to_wstring(platform::lastError())});
        return;
    }
    uint64_t offset = 0;
    copyInstallerLogFrom([&](char* buffer, std::size_t size) {
        std::optional<std::size_t> got = file.readAt(offset, buffer, size);
        offset += got.value_or(0);
        return got;
    });
}

void copyInstallerLogFrom(const ByteSource& source)
{
    const LogState& logs = logState();
    auto writePiece = [&](const std::wstring& piece) {
        const std::wstring masked = maskPasswordsAnywhere(piece);
        writeLogEntry(masked, logs.defaultLogPath, logs.defaultLogOn);
        writeUserLog(masked);
    };
    // Pieces as a line-by-line reader with a 1024-character buffer hands
    // them out: up to and including a LF, at most 1023 characters each. A
    // piece is cut short rather than through a password, which could not
    // be recognised in either half.
    constexpr std::size_t kPieceLimit = kInstallerLogReadCapacity - 1;
    std::wstring line;
    auto writeFullPieces = [&](std::size_t keep) {
        while (line.size() > kPieceLimit + keep) {
            const std::size_t cut = cutOutsidePasswords(line, kPieceLimit);
            writePiece(line.substr(0, cut));
            line.erase(0, cut);
        }
    };
    auto finishLine = [&] {
        writeFullPieces(0);
        if (!line.empty()) {
            writePiece(line);
            line.clear();
        }
    };

    std::vector<char> chunk(kInstallerLogChunkSize);
    // A chunk may end inside a character: its first byte waits here.
    std::optional<unsigned char> lowByte;
    for (;;) {
        std::optional<std::size_t> got = source(chunk.data(), chunk.size());
        if (!got) {
            const uint32_t reason = platform::lastError();
            finishLine();
            logMessage(msg::kExitUnknown, {std::to_wstring(reason)});
            return;
        }
        if (*got == 0) {
            break;
        }
        for (std::size_t i = 0; i < *got; ++i) {
            const auto byte = static_cast<unsigned char>(chunk[i]);
            if (!lowByte) {
                lowByte = byte;
                continue;
            }
            const auto c = static_cast<wchar_t>(*lowByte | (byte << 8));
            lowByte.reset();
            line.push_back(c);
            if (c == L'\n') {
                finishLine();
            }
        }
        // Enough is kept to see whether a password crosses the next cut.
        const std::size_t lookAhead = std::max<std::size_t>(longestRememberedPassword(), 1) - 1;
        writeFullPieces(lookAhead);
    }
    finishLine();
}

std::optional<std::wstring> timestamp()
{
    std::optional<platform::LocalTime> now = platform::localTimeNow();
    if (!now) {
        return std::nullopt;
    }
    wchar_t text[64];
    int written = std::swprintf(text, std::size(text), L"%04d-%02d-%02d %02d:%02d:%02d", now->year,
                                now->month, now->day, now->hour, now->minute, now->second);
    if (written < 0) {
        return std::nullopt;
    }
    return std::wstring(text, static_cast<std::size_t>(written));
}

int createLogFile(const std::wstring& path)
{
    if (path.empty()) {
        return 0;
    }
    return platform::writeRegularFile(path, kByteOrderMark) ? 1 : 0;
}

int createAnsiLogFile(const std::wstring& path)
{
    if (path.empty()) {
        return 0;
    }
    return platform::writeRegularFile(path, {}) ? 1 : 0;
}

int appendToFile(const std::wstring& path, std::string_view bytes)
{
    if (path.empty()) {
        return 0;
    }
    return platform::appendRegularFile(path, bytes) ? 1 : 0;
}

int appendAnsiText(const std::wstring& path, std::string_view bytes)
{
    if (path.empty()) {
        return 0;
    }
    std::string translated;
    translated.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        if (c == '\n') {
            translated.push_back('\r');
        }
        translated.push_back(c);
    }
    return platform::appendRegularFile(path, translated) ? 1 : 0;
}

void writeToLogs(const std::wstring& text)
{
    const LogState& logs = logState();
    writeLogEntry(text, logs.defaultLogPath, logs.defaultLogOn);
    writeUserLog(text);
}

void logMessage(uint32_t id, std::initializer_list<std::wstring> inserts)
{
    writeToLogs(messageText(id, inserts));
}

}  // namespace pakbin
