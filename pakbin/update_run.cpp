#include "pakbin/update_run.h"

namespace pakbin {

// Until the installer launch lands the update fails as a run that cannot
// start its installer does.
int32_t runUpdate(platform::WindowHandle, bool)
{
    return 1;
}

}  // namespace pakbin
