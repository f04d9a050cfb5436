// Texts and the bytes of the launcher's Unicode logs.
#pragma once

#include <string>

namespace pakbin::testing {

// The bytes of an ASCII text as the launcher's Unicode logs hold it.
inline std::string utf16le(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// A Unicode log read back as text to search in: the byte-order mark is
// skipped and every character above U+00FF reads as '?'.
inline std::string textOfUtf16le(const std::string& bytes)
{
    const std::size_t start = bytes.compare(0, 2, "\xFF\xFE") == 0 ? 2 : 0;
    std::string text;
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        text.push_back(bytes[i + 1] == '\0' ? bytes[i] : '?');
    }
    return text;
}

}  // namespace pakbin::testing
