#include "pakbin/payload_extraction.h"

#include "pakbin/folder_utilities.h"
#include "pakbin/run_state.h"

namespace pakbin {

// Until the archive reader lands every extraction fails the way a missing
// archive does.
int extractPackage(platform::WindowHandle, const std::wstring&, bool)
{
    return 0;
}

int extractToFolder(platform::WindowHandle progressWindow, const std::wstring& folder)
{
    if (makeDirectories(folder) == 0) {
        return 1;
    }
    return extractPackage(progressWindow, folder, runState().silentMode) == 0 ? 1 : 0;
}

}  // namespace pakbin
