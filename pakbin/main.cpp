// pakrun: a self-extracting update package.
#include "pakbin/launcher_main.h"
#include "platform/module.h"

int main(int argc, char** argv)
{
    return pakbin::_tWinMain(platform::commandLineTail(argc, argv));
}
