#include "pakbin/error_box.h"

#include <string>

#include "pakbin/message_text.h"
#include "pakbin/run_state.h"
#include "platform/message_box.h"

namespace pakbin {

void showErrorBox(bool interactive, uint32_t error)
{
    std::wstring text;
    if (!interactive || !systemErrorText(error, text)) {
        return;
    }
    platform::MessageBoxRequest box;
    box.owner = runState().mainDialogWindow;
    box.text = text;
    box.icon = platform::BoxIcon::Error;
    platform::showMessageBox(box);
}

}  // namespace pakbin
