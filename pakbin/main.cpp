// pakrun: a self-extracting update package.
#include "pakbin/administrator_rights.h"
#include "pakbin/launcher_main.h"
#include "platform/module.h"

int main(int argc, char** argv)
{
    if (!pakbin::requireAdministratorRights()) {
        return pakbin::kRightsRefusedExitCode;
    }
    return pakbin::_tWinMain(platform::commandLineTail(argc, argv));
}
