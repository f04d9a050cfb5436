// pakrun with one thing added, for tests: while the update run removes its
// temporary folder, a folder named "swap" in it is moved away and replaced
// by a link, right between the removal finding it and going into it, as a
// process racing the launcher could do.
//   PAKTEST_SWAP_TARGET  where the link points
//   PAKTEST_SWAP_AWAY    where the real folder goes
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "pakbin/launcher_main.h"
#include "platform/folder_tree.h"
#include "platform/module.h"
#include "platform/text_encoding.h"

int main(int argc, char** argv)
{
    const char* target = std::getenv("PAKTEST_SWAP_TARGET");
    const char* away = std::getenv("PAKTEST_SWAP_AWAY");
    if (target != nullptr && away != nullptr) {
        platform::setFolderTreeWalkPause([target, away](const std::wstring& folder) {
            const std::string path = platform::toUtf8(folder);
            const std::string suffix = "/swap";
            if (path.size() < suffix.size() ||
                path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
                return;
            }
            if (std::rename(path.c_str(), away) != 0 || symlink(target, path.c_str()) != 0) {
                std::perror("swapping_removal_launcher");
            }
        });
    }
    return pakbin::_tWinMain(platform::commandLineTail(argc, argv));
}
