// The system's folder chooser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/window.h"

namespace platform {

// No button for making a new folder.
inline constexpr uint32_t kBrowseNoNewFolderButton = 0x200;

// Lets the user pick a folder; its file-system path, or nothing when the
// user cancelled (or no host is there to ask).
std::optional<std::wstring> browseForFolder(WindowHandle owner, const std::wstring& title,
                                            uint32_t flags);

}  // namespace platform
