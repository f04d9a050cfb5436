/*
 * Builds a package's version resource from the launcher's own version block and two files of the
 * resources folder. setPackageVersion keeps the launcher's file version and reads the first lines
 * of CAPTION and VERSION with readFirstLine. It then encodes a new block and puts it in place of
 * the old one.
 */
#include "tools/package_version.h"

#include <sys/stat.h>

#include <optional>

#include "tools/temp_output.h"
#include "tools/version_block.h"

namespace pakimage {

namespace {

constexpr const char* kCaptionName = "CAPTION";

// The first line of a resources file, its bytes read as code page 1252
// characters by value as the launcher reads its texts; nothing when the
// file is missing.
bool readFirstLine(const std::string& path, std::optional<std::wstring>& line, std::string& error)
{
    struct stat status {};
    // A missing file returns success and leaves line empty, so that text is simply left out.
    if (lstat(path.c_str(), &status) != 0) {
        return true;
    }
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) {
        return false;
    }
    // Cuts the text at the first CR or LF; a file with neither is kept whole. For example, "Setup"
    // followed by CRLF and more text becomes "Setup".
    bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
    line = std::wstring();
    // Each byte becomes the wide character of the same value, so byte 0xE9 becomes 0x00E9.
    for (char byte : bytes) {
        line->push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return true;
}

}  // namespace

bool setPackageVersion(platform::ResourceTable& table, const std::string& folder,
                       std::string& error)
{
    const platform::ResourceId type(platform::resource_type::kVersion);
    const platform::ResourceId name(kVersionResourceName);
    VersionNumbers launcherVersion{};
    if (const platform::ResourceEntry* own = table.find(type, name, kVersionLanguage)) {
        // A launcher with no version block, or with one that fileVersionOf cannot read, gives
        // all-zero version numbers.
        launcherVersion = fileVersionOf(own->data).value_or(VersionNumbers{});
    }
    std::optional<std::wstring> caption;
    std::optional<std::wstring> release;
    if (!folder.empty() && (!readFirstLine(folder + "/" + kCaptionName, caption, error) ||
                            !readFirstLine(folder + "/" + kReleaseVersionName, release, error))) {
        return false;
    }
    std::optional<std::string> block = encodeVersionBlock(
        launcherVersionInfo(launcherVersion, caption, release.value_or(std::wstring())));
    if (!block) {
        error = "the caption or version is too long for the version block";
        return false;
    }
    // The old block is removed only after encoding succeeded, so a failure leaves the table
    // unchanged.
    table.remove(type, name);
    table.set({type, name, kVersionLanguage, std::move(*block)});
    return true;
}

}  // namespace pakimage
