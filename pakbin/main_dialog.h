// The interactive launcher: the main dialog, the folder dialog of Extract
// Only and the usage box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/dialogs.h"

namespace pakbin {

// Runs the main dialog modally; it stores the result of its last action in
// runState().exitCode. Without a display it says so on standard error and
// stores 1.
void runMainDialog();

// Shows the usage text unless silent. Returns 1.
int showHelp(bool silent);

intptr_t mainDialogProc(platform::WindowHandle window, unsigned message,
                        platform::WordParam wordParam, platform::LongParam longParam);
// Ends with 1 for OK and 2 for Cancel.
intptr_t folderDialogProc(platform::WindowHandle window, unsigned message,
                          platform::WordParam wordParam, platform::LongParam longParam);

// What the dialog's two buttons start: the update run and the extraction
// into a folder. Tests put their own in place; setting returns the ones
// that were there.
struct MainDialogActions {
    std::function<int32_t(platform::WindowHandle window, bool interactive)> runUpdate;
    std::function<int(platform::WindowHandle progressWindow, const std::wstring& folder)>
        extractToFolder;
};
MainDialogActions setMainDialogActions(MainDialogActions actions);

// The folder Extract Only proposes, for the running program; 1 when it
// was made into `output` within `size` characters (terminator included),
// else 0.
int defaultExtractFolder(std::wstring& output, std::size_t size);
// The same from its parts: the module path, the SUBDIRNAME text (nothing
// when the resource is absent) and SYSTEMDRIVE as the environment has it.
int defaultExtractFolderFor(const std::wstring& modulePath,
                            const std::optional<std::string>& subfolderName, std::wstring& output,
                            std::size_t size);

}  // namespace pakbin
