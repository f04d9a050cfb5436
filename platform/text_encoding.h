// Conversions between the wide texts the launcher works with and the bytes
// the operating system speaks. On Linux the system's "ANSI" code page is
// UTF-8, so file names and environment values cross the boundary as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Wide text to UTF-8. Characters that are not Unicode scalar values
// (surrogates, values above U+10FFFF) become U+FFFD.
std::string toUtf8(std::wstring_view text);

// UTF-8 to wide text. Malformed sequences become U+FFFD, one per bad byte.
std::wstring fromUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 throughout. Names the system
// hands over (paths, arguments) that are not would be read with
// replacement characters, and so as the name of another file.
bool isUtf8Text(std::string_view bytes);

// Wide text to UTF-16LE bytes, as the launcher's Unicode files hold it.
// Characters above U+FFFF become surrogate pairs; values that are not
// Unicode scalar values become U+FFFD, as in toUtf8.
std::string toUtf16Le(std::wstring_view text);

}  // namespace platform
