// In-place edits and conversions of the launcher's texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pakbin {

inline constexpr wchar_t kBlank = L' ';
inline constexpr wchar_t kDoubleQuote = L'"';

// Byte 0..255 to the character of the same value. -1 when the narrow text's
// length is not below `capacity` (the wide buffer's size in characters).
int narrowToWide(std::string_view narrow, std::wstring& wide, std::size_t capacity);

// Characters up to U+00FF to the byte of the same value; the narrow text
// ends before the first character above U+00FF. -1 when it does not fit
// `capacity` bytes with its terminator.
int wideToNarrow(std::wstring_view wide, std::string& narrow, std::size_t capacity);

void removeCharacter(std::wstring& text, wchar_t character);
void replaceCharacter(std::wstring& text, wchar_t character, wchar_t replacement);

// Drops a double quote at the end, then steps over one at the start.
// Nothing when the bound is 0 or the text is longer than the bound.
std::optional<std::wstring> stripQuotes(std::wstring_view text, std::size_t bound);

// Steps over leading blanks while more than one character remains: a text
// of blanks only keeps its last blank.
std::wstring skipLeadingBlanks(std::wstring_view text);
// Overwrites trailing blanks from position length - 1 towards the front.
void trimTrailingBlanks(std::wstring& text, std::size_t length);

// 1 when the text with its terminator fits `size` characters and every
// character is ASCII.
int isAsciiPath(std::wstring_view text, std::size_t size);

// True when the text, put on a command line without quotes, would not stay
// one argument: it holds a blank, a tab or a double quote.
bool breaksUnquotedArgument(std::wstring_view text);

}  // namespace pakbin
