#include "pakbin/package_check.h"

namespace pakbin {

// Until the check lands every package is refused, as one without a
// recorded length and without a signature is.
uint64_t packageFileSize(const std::wstring&) { return kUnreadableFileSize; }
int hasEmbeddedSignature(const std::wstring&) { return 0; }
int checkPackageLength(platform::WindowHandle, bool) { return 0; }
int checkPackage(platform::WindowHandle window, bool silent)
{
    return hasEmbeddedSignature(L"") != 0 || checkPackageLength(window, silent) != 0 ? 1 : 0;
}

}  // namespace pakbin
