// Small operations on wide text that the protocol database, the device
// table and the data packer share: strict conversion of a whole text to an
// integer of a given width, lenient reading of table columns, splitting and
// tokenizing. They keep no state and may run on any thread.
//
// Number notation "base 0": after optional white space and one optional
// plus or minus sign, "0x" in either letter case starts a hexadecimal
// number, a leading zero an octal one, anything else is decimal. Every
// width is checked explicitly: these ranges are those of 32-bit Windows
// numbers, whatever `long` is here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Space, tab, line feed, vertical tab, form feed and carriage return. A
// fixed set, so that what a table means never depends on the locale of the
// process that loaded the library.
bool IsWhiteSpace(wchar_t ch);

// The text with A to Z made a to z and every other character as it is: how
// the run-time lower-cases text in the C locale, which a library never
// changes for the process it is in.
std::wstring ToLowerAscii(std::wstring_view text);

// After leading white space and at most one sign, the text begins with "0x"
// in either letter case.
bool HasHexPrefix(std::wstring_view text);
// The first character after leading white space is a minus sign.
bool HasMinusSign(std::wstring_view text);

// Whole-text conversions: the number must be followed by the end of the
// text or by white space (whatever comes after that is not looked at).
// Hexadecimal text is read as a bit pattern of the width ("0xFFFFFFFF" is
// -1 for TextToInt32); decimal and octal text must fit the signed range.
// The unsigned ones refuse a minus sign. An empty text and every failure
// give false and leave the output unchanged.
bool TextToInt32(std::wstring_view text, int32_t& value);
bool TextToUInt32(std::wstring_view text, uint32_t& value);
bool TextToInt64(std::wstring_view text, int64_t& value);
bool TextToUInt64(std::wstring_view text, uint64_t& value);

// Narrow widths on top of them: hexadecimal text 0x0..0xFF (0x0..0xFFFF)
// stored as the bit pattern, other text within the signed range.
bool ParseInt8(std::wstring_view text, int8_t& value);
bool ParseUInt8(std::wstring_view text, uint8_t& value);
bool ParseInt16(std::wstring_view text, int16_t& value);
bool ParseUInt16(std::wstring_view text, uint16_t& value);
inline bool ParseInt32(std::wstring_view text, int32_t& value)
{
    return TextToInt32(text, value);
}
inline bool ParseUInt32(std::wstring_view text, uint32_t& value)
{
    return TextToUInt32(text, value);
}
inline bool ParseInt64(std::wstring_view text, int64_t& value)
{
    return TextToInt64(text, value);
}
inline bool ParseUInt64(std::wstring_view text, uint64_t& value)
{
    return TextToUInt64(text, value);
}

// A floating-point number as the C locale writes it, whatever locale the
// host process chose: after white space and one optional sign, a decimal
// number with an optional fraction and exponent, "0x" and a hexadecimal
// one, or "inf", "infinity" or "nan" in any letter case; it must be
// followed by the end of the text or by white space. A magnitude beyond
// the double's range fails, as does everything else that is not such a
// number; the output is then unchanged.
bool TextToDouble(std::wstring_view text, double& value);

// Lenient readings, as the run-time's wcstol and wcstoul read with a
// 32-bit long: leading white space and one sign, then digits up to the
// first other character; no digits read as 0.
//   Decimal, clamped to -2147483648..2147483647.
int32_t ReadLenientInt32(std::wstring_view text);
//   Decimal; beyond 4294967295 reads as 4294967295, and a minus sign gives
//   the two's complement of the magnitude (-1 reads as 4294967295).
uint32_t ReadLenientUInt32(std::wstring_view text);
//   The same in base 0: a base-prefixed unsigned number.
uint32_t ReadBasePrefixedUInt32(std::wstring_view text);

// Cuts the text at every character of the delimiter set; runs of
// delimiters count as one, and delimiters at either end make no part, so a
// part is never empty. The parts are views into the text and are appended.
void SplitText(std::wstring_view text, std::vector<std::wstring_view>& parts,
               std::wstring_view delimiters);

// Tokens separated by spaces (U+0020 only); a token in double quotes may
// hold spaces and is appended without its quotes ("" is an empty token).
// A text that ends inside an opened quote empties the whole list, tokens
// that were in it before the call included.
void TokenizeQuoted(std::wstring text, std::vector<std::wstring>& tokens);

// The numbers of a list such as "1,16" (one leading double quote and one
// trailing one are dropped): each piece between delimiters that
// TextToUInt32 accepts is appended; others are skipped. An empty text
// changes nothing, not even with the clear flag.
void ParseNumberList(std::wstring_view text, std::wstring_view delimiters,
                     std::vector<uint32_t>& numbers, bool clear);

}  // namespace core
