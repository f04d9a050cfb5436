// Unpacking the payload carried behind the launcher's program image.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace pakbin {

// The status line of the progress window that shows the member in work.
inline constexpr int kProgressTextControl = 1010;
inline constexpr std::size_t kExtractFolderNarrowCapacity = 2048;
inline constexpr std::size_t kArchiveNameCapacity = 260;

// 1 when every member was extracted without a problem, else 0. Unless
// silent, a failure is shown in an error box.
int extractPackage(platform::WindowHandle progressWindow, const std::wstring& folder, bool silent);

// Makes the folder and extracts into it; 0 on success and 1 on failure.
int extractToFolder(platform::WindowHandle progressWindow, const std::wstring& folder);

// The message that tells the outcome of a library return code.
uint32_t extractionMessageId(int libraryCode);

// The library's callbacks.
unsigned long printCallback(const char* text, unsigned long size);
int replaceCallback(const char* fileName);
int passwordCallback(char* buffer, int bufferSize, const char* prompt, const char* memberName);

}  // namespace pakbin
