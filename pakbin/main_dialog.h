// The interactive launcher: the main dialog, the folder dialog of Extract
// Only and the usage box.
#pragma once

#include <cstddef>
#include <string>

#include "platform/dialogs.h"

namespace pakbin {

// Runs the main dialog modally; it stores the result of its last action in
// runState().exitCode. Without a display it says so on standard error and
// stores 1.
void runMainDialog();

// Shows the usage text unless silent. Returns 1.
int showHelp(bool silent);

intptr_t mainDialogProc(platform::WindowHandle window, unsigned message, platform::WordParam wordParam,
                        platform::LongParam longParam);
// Ends with 1 for OK and 2 for Cancel.
intptr_t folderDialogProc(platform::WindowHandle window, unsigned message,
                          platform::WordParam wordParam, platform::LongParam longParam);

// The folder Extract Only proposes, for the running program; 1 when it
// was made into `output` within `size` characters (terminator included),
// else 0.
int defaultExtractFolder(std::wstring& output, std::size_t size);
// The same for a given module path.
int defaultExtractFolderFor(const std::wstring& modulePath, std::wstring& output, std::size_t size);

}  // namespace pakbin
