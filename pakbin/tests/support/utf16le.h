// The bytes of a wide text as the launcher's Unicode logs hold it.
#pragma once

#include <string>

namespace pakbin::testing {

inline std::string utf16le(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

}  // namespace pakbin::testing
