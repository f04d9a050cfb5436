#include "pakbin/error_box.h"

#include <string>

#include "pakbin/message_text.h"
#include "pakbin/run_state.h"
#include "platform/dialogs.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"

namespace pakbin {

void showErrorBox(bool interactive, uint32_t error)
{
    // Whoever asked the launcher to end is waiting for it; a box nobody
    // may be there to close would hold the end up. With the display gone,
    // nobody is there to read one; the logs keep what failed.
    std::wstring text;
    if (!interactive || platform::stopRequested() || platform::displayLost() ||
        !systemErrorText(error, text)) {
        return;
    }
    platform::MessageBoxRequest box;
    box.owner = runState().mainDialogWindow;
    box.text = text;
    box.icon = platform::BoxIcon::Error;
    platform::showMessageBox(box);
}

}  // namespace pakbin
