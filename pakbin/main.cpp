// pakrun: a self-extracting update package.
#include <cstdio>

#include "pakbin/administrator_rights.h"
#include "pakbin/launcher_main.h"
#include "platform/module.h"
#include "platform/text_encoding.h"

namespace {

// Every name the launcher uses is read as UTF-8. A path or argument that is
// not would be read with replacement characters, and so as the name of
// another file or folder: it is refused before anything runs.
bool namesAreText(int argc, const char* const* argv)
{
    if (!platform::ownModulePathIsText()) {
        std::fputs("pakrun: the package's own path is not UTF-8 text; rename the package file\n",
                   stderr);
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        if (!platform::isUtf8Text(argv[i])) {
            std::fprintf(stderr, "pakrun: argument %d is not UTF-8 text; nothing was done\n", i);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!pakbin::requireAdministratorRights()) {
        return pakbin::kRightsRefusedExitCode;
    }
    if (!namesAreText(argc, argv)) {
        return 1;
    }
    return pakbin::_tWinMain(platform::commandLineTail(argc, argv));
}
