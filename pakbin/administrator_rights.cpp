#include "pakbin/administrator_rights.h"

#include "pakbin/message_text.h"
#include "platform/dialogs.h"
#include "platform/message_box.h"
#include "platform/user.h"

namespace pakbin {

namespace {

// Where Windows would ask for the rights, the user is told how to give them.
constexpr const wchar_t* kRightsRequired =
    L"This package needs administrator rights. Run it as root, for example with sudo.";

}  // namespace

bool requireAdministratorRights()
{
    if (platform::hasAdministratorRights()) {
        return true;
    }
    platform::MessageBoxRequest box;
    box.caption = messageText(msg::kPackageTitle);
    box.text = kRightsRequired;
    box.icon = platform::BoxIcon::Error;
    platform::startWindowing();
    platform::showMessageBox(box);
    return false;
}

}  // namespace pakbin
