// The version block of a program image (resource type 16, name 1), laid
// out as a Windows VS_VERSIONINFO: nodes of a 16-bit length, value length
// and type, a UTF-16LE key and a value, each aligned to 32 bits; the fixed
// part (VS_FIXEDFILEINFO) first, then the strings of one language in
// Unicode (StringFileInfo "040904B0") and its translation (VarFileInfo).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pakimage {

using VersionNumbers = std::array<uint16_t, 4>;

inline constexpr uint32_t kVersionResourceName = 1;
inline constexpr uint16_t kVersionLanguage = 1033;

struct VersionInfo {
    VersionNumbers fileVersion{};
    VersionNumbers productVersion{};
    // Key and value, in the order they are written.
    std::vector<std::pair<std::wstring, std::wstring>> strings;
};

// Nothing when the texts are too long for the block's 16-bit lengths.
std::optional<std::string> encodeVersionBlock(const VersionInfo& info);

// The file version of a block's fixed part; nothing when the bytes are not
// a version block.
std::optional<VersionNumbers> fileVersionOf(const std::string& block);

// "3.1.2" as numbers (missing ones are 0); nothing unless the text is one to
// four numbers up to 65535 separated by dots.
std::optional<VersionNumbers> parseVersionNumbers(const std::string& text);
std::wstring versionText(const VersionNumbers& numbers);

// The launcher's version block: its own version, the package's caption
// (nothing: the caption a package without one shows) and the release's
// driver version (empty: the release names none).
VersionInfo launcherVersionInfo(const VersionNumbers& launcherVersion,
                                const std::optional<std::wstring>& caption,
                                const std::wstring& releaseVersion);

}  // namespace pakimage
