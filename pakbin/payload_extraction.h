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
// silent, a failure is shown in an error box; an extraction stopped
// because the launcher was asked to end shows none. The library's own return
// code goes to `libraryCode` when one is given (kBadParameter when the
// library was not called).
int extractPackage(platform::WindowHandle progressWindow, const std::wstring& folder, bool silent,
                   int* libraryCode = nullptr);

// Makes the folder and extracts into it; 0 on success and 1 on failure.
int extractToFolder(platform::WindowHandle progressWindow, const std::wstring& folder);

// The message that tells the outcome of a library return code.
uint32_t extractionMessageId(int libraryCode);

// The library's callbacks. The print callback shows progress in the
// status line and writes every other text (a member that was skipped or
// damaged, and why) to the logs as well.
unsigned long printCallback(const char* text, unsigned long size);
int replaceCallback(const char* fileName);
int passwordCallback(char* buffer, int bufferSize, const char* prompt, const char* memberName);
// Stops the extraction once the launcher has been asked to end (see
// platform/stop_request.h); a stopped extraction shows no error box.
int serviceCallback(const char* memberName, uint64_t size);

}  // namespace pakbin
