// The release description is RTF (what WordPad or Word saves). The reader
// turns the part of it that release notes use into formatted text: groups,
// paragraphs and line breaks, tabs, bold, italic, underline, font sizes,
// the font and colour tables, "\'hh" characters of code page 1252 and
// "\uN" characters. Destinations it does not know are skipped.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/formatted_text.h"

namespace pakbin {

// Groups nested deeper than this share the attributes of the group at this
// depth; the reader keeps no more state than that, whatever it is given.
inline constexpr std::size_t kMaxRtfGroupDepth = 64;

// A text that does not begin with "{\rtf" is shown as it is, as plain text.
platform::FormattedText readRtf(std::string_view document);

// The character a byte of code page 1252 stands for.
wchar_t cp1252ToUnicode(unsigned char byte);

}  // namespace pakbin
