// Unpacking the payload carried behind the launcher's program image.
#pragma once

#include <string>

#include "platform/window.h"

namespace pakbin {

// 1 when every member was extracted without a problem, else 0.
int extractPackage(platform::WindowHandle progressWindow, const std::wstring& folder, bool silent);

// Makes the folder and extracts into it; 0 on success and 1 on failure.
int extractToFolder(platform::WindowHandle progressWindow, const std::wstring& folder);

}  // namespace pakbin
