/*
 * Builds the help text and shows it in an information box owned by the main dialog, returning 1
 * whether or not a box was shown. The text comes from the embedded help resource when there is
 * one, otherwise from the generator title and usage messages, and either way stays below
 * kUsageTextCapacity characters.
 */
#include <string>

#include "pakbin/launcher_resources.h"
#include "pakbin/main_dialog.h"
#include "pakbin/message_text.h"
#include "pakbin/run_state.h"
#include "pakbin/string_utilities.h"
#include "platform/dialogs.h"
#include "platform/message_box.h"

namespace pakbin {

namespace {

constexpr std::size_t kUsageTextCapacity = 2048;

std::wstring usageText()
{
    if (std::optional<std::string> help = readRcdataText(rcdata::kHelpMessage)) {
        std::wstring text;
        // A help resource that fails to convert gives an empty text; it does not fall back to the
        // built-in usage.
        if (narrowToWide(*help, text, kUsageTextCapacity) >= 0) {
            return text;
        }
        return {};
    }
    std::wstring text = messageText(msg::kGeneratorTitle) + L'\n' + messageText(msg::kUsage);
    // Cut to 2047 characters, one below the capacity, the same bound the resource conversion is
    // given.
    if (text.size() >= kUsageTextCapacity) {
        text.resize(kUsageTextCapacity - 1);
    }
    return text;
}

}  // namespace

int showHelp(bool silent)
{
    platform::MessageBoxRequest box;
    box.caption = messageText(msg::kPackageTitle);
    box.text = usageText();
    // The box is filled in but never shown; the return value is the same as when it is.
    if (silent) {
        return 1;
    }
    // A real box where a display is available; otherwise the text goes to
    // standard error.
    platform::startWindowing();
    box.owner = runState().mainDialogWindow;
    box.icon = platform::BoxIcon::Information;
    platform::showMessageBox(box);
    return 1;
}

}  // namespace pakbin
