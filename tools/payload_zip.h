// The package payload: a zip archive of a folder, appended to a file that
// already holds the launcher image. Offsets inside the archive count from
// the start of that file, so the archive is readable in place.
#pragma once

#include <string>

namespace pakimage {

// Appends an archive of everything below `folder` to the file at
// `filePath`: directories as entries ending in "/" (so that empty ones
// survive), regular files deflated, symbolic links as link entries. Names
// are relative to the folder, sorted, with "/" between parts; each entry
// keeps its modification time and Unix mode.
bool appendPayloadZip(const std::string& filePath, const std::string& folder, std::string& error);

}  // namespace pakimage
