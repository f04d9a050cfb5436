// The code page of the original IBM PC, which the zip format prescribes for
// member names that do not carry its UTF-8 flag, and in which Windows tools
// still write them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Each byte becomes its character: 0x00 to 0x7F as in ASCII, the upper half
// by the code page's table. Every byte has its own character, so distinct
// names stay distinct.
std::wstring fromCodePage437(std::string_view bytes);

}  // namespace platform
