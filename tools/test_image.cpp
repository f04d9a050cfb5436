// A stand-in for the launcher in the tools' tests: a program that links the
// platform layer and reads its own resources, so it carries the image
// directory and gets resources attached after linking. Prints message 0x3
// (US English) and exits 0, or exits 1 when it cannot.
#include <cstdio>

#include "platform/message_table.h"
#include "platform/module.h"
#include "platform/text_encoding.h"

int main()
{
    const auto text = platform::formatMessage(platform::currentModule(), 0x3, 1033, {});
    if (!text) {
        return 1;
    }
    std::printf("%s", platform::toUtf8(*text).c_str());
    return 0;
}
