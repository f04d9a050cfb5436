// The package settings a launcher build carries as RCDATA resources, and
// the other resources of its own file.
#pragma once

#include <optional>
#include <string>

namespace pakbin {

namespace rcdata {
inline constexpr const char* kBinLen = "BIN_LEN";
inline constexpr const char* kCaption = "CAPTION";
inline constexpr const char* kDescription = "DESC";
inline constexpr const char* kHelpMessage = "HELP_MSG";
inline constexpr const char* kSubfolderName = "SUBDIRNAME";
inline constexpr const char* kSupportLogFolder = "SUPPORTLOGDIR";
inline constexpr const char* kSurrogate = "SURROGATE";
}  // namespace rcdata

inline constexpr const wchar_t* kDefaultCaption = L"Vantor Driver Package";
inline constexpr const wchar_t* kDefaultSubfolderName = L"Unknown";
inline constexpr const wchar_t* kDefaultSupportLogFolder = L"/Vantor/DriverPackage/Log/";

inline constexpr unsigned kPictureResource = 120;
inline constexpr unsigned kLargeIconResource = 5;
inline constexpr unsigned kSmallIconResource = 118;

// The narrow text of an RCDATA resource of the launcher's own file, up to
// its NUL terminator; nothing when the resource is absent.
std::optional<std::string> readRcdataText(const char* name);

// The same text widened by character value (code page 1252 bytes become the
// characters of the same value, as the launcher's own conversion does).
std::optional<std::wstring> readRcdataWideText(const char* name);

// The picture resource (type BINARY, 120) and an icon (the .ico bytes).
std::optional<std::string> readPictureResource();
std::optional<std::string> readIconResource(unsigned id);

}  // namespace pakbin
