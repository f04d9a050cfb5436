#include "pakbin/main_dialog.h"

#include <cstdio>

#include "pakbin/run_state.h"

namespace pakbin {

void runMainDialog()
{
    std::fputs("pakrun: the interactive dialog is not available here; run with /s\n", stderr);
    runState().exitCode = 1;
}

}  // namespace pakbin
