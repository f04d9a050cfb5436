// Texts of the launcher's message table, fetched in the system's language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/error_text.h"

namespace pakbin {

// Callers format into buffers of this many characters, terminator included.
inline constexpr std::size_t kMessageCapacity = 1024;

// Message identifiers the launcher uses.
namespace msg {
inline constexpr uint32_t kFinish = 0x3;
inline constexpr uint32_t kInstall = 0x4;
inline constexpr uint32_t kExtract = 0x5;
inline constexpr uint32_t kPackageTitle = 0x8;
inline constexpr uint32_t kMakerNotice = 0x9;
inline constexpr uint32_t kGeneratorTitle = 0xa;
inline constexpr uint32_t kSetPathFailed = 0x14;
inline constexpr uint32_t kRestorePathFailed = 0x15;
inline constexpr uint32_t kPackageExtractError = 0x19;
inline constexpr uint32_t kRunHeader = 0x1a;
inline constexpr uint32_t kUnableToExtract = 0x1d;
inline constexpr uint32_t kAuthenticationFailure = 0x1f;
inline constexpr uint32_t kUpdateCancelled = 0x20;
inline constexpr uint32_t kBypassingAuthentication = 0x21;
inline constexpr uint32_t kPackageAuthenticated = 0x22;
inline constexpr uint32_t kCreatingTempFolder = 0x23;
inline constexpr uint32_t kDeletingTempFolder = 0x24;
inline constexpr uint32_t kUsage = 0x26;
inline constexpr uint32_t kPackageChanged = 0x2b;
inline constexpr uint32_t kAllFilesExtracted = 0x2c;
inline constexpr uint32_t kExtractWarning = 0x2d;
inline constexpr uint32_t kArchiveError = 0x2e;
inline constexpr uint32_t kInsufficientMemory = 0x2f;
inline constexpr uint32_t kArchiveNotFound = 0x30;
inline constexpr uint32_t kNoFilesFound = 0x31;
inline constexpr uint32_t kDiskFull = 0x32;
inline constexpr uint32_t kUnexpectedEnd = 0x33;
inline constexpr uint32_t kAllUnsupported = 0x34;
inline constexpr uint32_t kBadPassword = 0x35;
inline constexpr uint32_t kUnknownError = 0x36;
inline constexpr uint32_t kErrorCaption = 0x37;
inline constexpr uint32_t kExitFailure = 0x3d;
inline constexpr uint32_t kExitRebootRequired = 0x3e;
inline constexpr uint32_t kExitOptionalPrerequisite = 0x3f;
inline constexpr uint32_t kExitRequiredPrerequisite = 0x40;
inline constexpr uint32_t kExitNotApplicable = 0x41;
inline constexpr uint32_t kExitRestarting = 0x42;
inline constexpr uint32_t kExitSuccess = 0x43;
inline constexpr uint32_t kExitUnknown = 0x44;
inline constexpr uint32_t kConversionError = 0x49;
inline constexpr uint32_t kInvalidParam = 0x4a;
inline constexpr uint32_t kUpdateComplete = 0x4b;
inline constexpr uint32_t kLoggingStarted = 0x4d;
inline constexpr uint32_t kLaunching = 0x4e;
inline constexpr uint32_t kKivParseError = 0x4f;
inline constexpr uint32_t kUser = 0x50;
inline constexpr uint32_t kUntranslatedRestartCode = 0x60;
inline constexpr uint32_t kTempBaseFolder = 0x61;
inline constexpr uint32_t kDisplayLost = 0x62;
}  // namespace msg

// Languages the message table carries; any other system language reads
// the US English texts.
uint16_t messageLanguage();

// Formats message `id` with its inserts (%1, %2, ... in order) and removes
// the line ends at its end (never its first character). 1 when fetched;
// 0 with an empty text when the entry is missing. A text that does not fit
// kMessageCapacity is cut to fit.
int loadMessageText(uint32_t id, std::wstring& text,
                    std::initializer_list<std::wstring> inserts = {});

// Convenience for callers that go on with an empty text on failure.
std::wstring messageText(uint32_t id, std::initializer_list<std::wstring> inserts = {});

// Where the text for an error number comes from: the system's own, or, in
// a test, a stand-in for a system whose texts end in a line end, as
// Windows' all do.
using ErrorTextLookup = std::optional<std::wstring> (*)(uint32_t code);

// The system's text for an error number, white space at its end removed.
// False, with `text` untouched, when the system has none.
bool systemErrorText(uint32_t code, std::wstring& text,
                     ErrorTextLookup lookup = platform::systemErrorText);

}  // namespace pakbin
