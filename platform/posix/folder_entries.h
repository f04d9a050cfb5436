// What the operations on a folder's entries share: by path (files.cpp) and
// relative to a folder held open (open_folder.cpp).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/files.h"

namespace platform::detail {

// The name as one component of the file system's own text, or nothing
// (EINVAL in lastError()) for a name that is not exactly one entry's.
std::optional<std::string> componentName(const std::wstring& name);

// Clears the way for a new entry in the folder: a file or link of that
// name goes, a folder stays (the creation that follows fails on it).
bool clearForNewEntry(int folder, const std::string& name);

// The kind of entry a mode read without following a link describes.
EntryType entryTypeOf(mode_t mode);

}  // namespace platform::detail
