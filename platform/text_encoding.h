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

// UTF-8 to wide text, refusing malformed input as Windows's strict
// conversion does: false, and the text left alone, at the first sequence
// that is not well formed.
bool fromUtf8Strictly(std::string_view bytes, std::wstring& text);

// UTF-16 bytes in either byte order to wide text, an odd last byte
// ignored. Wide strings hold whole characters, so a surrogate pair becomes
// one; a surrogate without its partner is kept as it is, which is what a
// UTF-16 string would hold.
std::wstring fromUtf16(std::string_view bytes, bool bigEndian);

// Wide text to UTF-16LE bytes, as the launcher's Unicode files hold it.
// Characters above U+FFFF become surrogate pairs; values that are not
// Unicode scalar values become U+FFFD, as in toUtf8.
std::string toUtf16Le(std::wstring_view text);

}  // namespace platform
