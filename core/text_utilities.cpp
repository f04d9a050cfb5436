/*
 * Converts wide text to numbers and cuts it into pieces. One scanner, scanNumber, reads white
 * space, sign, base prefix and digits into a ScannedNumber that records the 64-bit magnitude,
 * whether the digits went past 64 bits, and where reading stopped. The strict TextTo functions
 * then check that stop point and the width, the lenient Read functions clamp instead of failing,
 * and the narrow Parse functions narrow a strict 32-bit result. SplitText yields views into the
 * caller's text, which ParseNumberList feeds one by one to TextToUInt32. No function keeps state
 * between calls.
 */
#include "core/text_utilities.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace core {

namespace {

// Magnitudes of the most negative 32-bit and 64-bit values, 2147483648 and 9223372036854775808: a
// negative number may reach them, a positive one must stay below them.
constexpr uint64_t kInt32Magnitude = uint64_t{1} << 31;
constexpr uint64_t kInt64Magnitude = uint64_t{1} << 63;
constexpr uint64_t kUInt32Max = std::numeric_limits<uint32_t>::max();

// What a run-time conversion reads from the start of a text.
struct ScannedNumber {
    bool negative = false;
    uint64_t magnitude = 0;
    // Set once a digit would push the magnitude past 64 bits; magnitude then keeps the value read
    // before that digit, so every caller tests this flag before trusting the magnitude.
    bool beyond64Bits = false;
    // False when no digit was read, as for "+" or "x"; magnitude is then 0.
    bool hasDigits = false;
    size_t end = 0;  // index of the first character not read
};

// Value of a digit in any base up to 36; 99 for anything else, which is at least every base used
// here, so the scanning loop stops there.
int digitValue(wchar_t ch)
{
    if (ch >= L'0' && ch <= L'9') {
        return ch - L'0';
    }
    if (ch >= L'a' && ch <= L'z') {
        return ch - L'a' + 10;
    }
    if (ch >= L'A' && ch <= L'Z') {
        return ch - L'A' + 10;
    }
    return 99;
}

size_t skipWhiteSpace(std::wstring_view text, size_t at)
{
    while (at < text.size() && IsWhiteSpace(text[at])) {
        ++at;
    }
    return at;
}

// base 0 chooses by the prefix; "0x" without a hexadecimal digit after it
// reads as the number 0 ending before the "x", as the run-time reads it.
ScannedNumber scanNumber(std::wstring_view text, int base)
{
    ScannedNumber number;
    size_t at = skipWhiteSpace(text, 0);
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        number.negative = text[at] == L'-';
        ++at;
    }
    // Base 0 examples: "017" reads as octal 15, "0x1F" as hexadecimal 31, "17" as decimal 17, and
    // "0xg" as 0 with the scan stopping at the "x".
    if (base == 0) {
        base = 10;
        if (at < text.size() && text[at] == L'0') {
            base = 8;
            if (at + 2 < text.size() && (text[at + 1] == L'x' || text[at + 1] == L'X') &&
                digitValue(text[at + 2]) < 16) {
                base = 16;
                at += 2;
            }
        }
    }
    while (at < text.size()) {
        const int digit = digitValue(text[at]);
        if (digit >= base) {
            break;
        }
        number.hasDigits = true;
        const auto wide = static_cast<uint64_t>(base);
        // Refuses the step when magnitude * base + digit would pass 2^64-1, but keeps consuming
        // digits so end lands after the whole number. In base 10, magnitude 1844674407370955161
        // with digit 6 overflows, since (max - 6) / 10 is 1844674407370955160; with digit 5 it
        // becomes exactly the maximum.
        if (number.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / wide) {
            number.beyond64Bits = true;
        } else {
            number.magnitude = number.magnitude * wide + static_cast<uint64_t>(digit);
        }
        ++at;
    }
    number.end = at;
    return number;
}

bool endsWell(std::wstring_view text, const ScannedNumber& number)
{
    // A number is whole when at least one digit was read and the scan stopped at the end or at
    // white space; "12abc" and "-" both fail.
    return number.hasDigits && (number.end == text.size() || IsWhiteSpace(text[number.end]));
}

bool fitsSigned(const ScannedNumber& number, uint64_t magnitudeOfMinimum)
{
    if (number.beyond64Bits) {
        return false;
    }
    // For 32 bits, "-2147483648" has magnitude 2147483648 and fits, while "2147483648" does not.
    return number.negative ? number.magnitude <= magnitudeOfMinimum
                           : number.magnitude < magnitudeOfMinimum;
}

// Two's complement of a magnitude that fits the width, without signed
// overflow at the most negative value.
int64_t signedValue(const ScannedNumber& number)
{
    // The negation is unsigned and wraps: magnitude 5 gives 2^64-5, which reads as -5 once cast;
    // magnitude 2^63 reads as the minimum 64-bit value.
    const uint64_t bits = number.negative ? 0 - number.magnitude : number.magnitude;
    return static_cast<int64_t>(bits);
}

template <typename Narrow>
bool narrowSigned(std::wstring_view text, Narrow& value)
{
    using Unsigned = std::make_unsigned_t<Narrow>;
    int32_t wide = 0;
    if (!TextToInt32(text, wide)) {
        return false;
    }
    // TextToInt32 kept hexadecimal text as a 32-bit pattern; a narrow type needs a non-negative
    // value up to its unsigned maximum, so "0xFF" gives int8_t -1 while "0x100" and "0xFFFFFFFF"
    // (-1 here) fail.
    if (HasHexPrefix(text)) {
        if (wide < 0 || wide > std::numeric_limits<Unsigned>::max()) {
            return false;
        }
        value = static_cast<Narrow>(static_cast<Unsigned>(wide));
        return true;
    }
    // Decimal and octal text keep the signed range: "-128" fits int8_t, "128" does not.
    if (wide < std::numeric_limits<Narrow>::min() || wide > std::numeric_limits<Narrow>::max()) {
        return false;
    }
    value = static_cast<Narrow>(wide);
    return true;
}

template <typename Narrow>
bool narrowUnsigned(std::wstring_view text, Narrow& value)
{
    uint32_t wide = 0;
    // TextToUInt32 has already refused a minus sign; "0x100" or "256" fail for uint8_t.
    if (!TextToUInt32(text, wide) || wide > std::numeric_limits<Narrow>::max()) {
        return false;
    }
    value = static_cast<Narrow>(wide);
    return true;
}

uint32_t lenientUnsigned(std::wstring_view text, int base)
{
    const ScannedNumber number = scanNumber(text, base);
    // Overflow clamps before the sign is looked at, so "-4294967296" also reads as 4294967295;
    // within range a minus sign wraps, "-2" giving 4294967294.
    if (number.beyond64Bits || number.magnitude > kUInt32Max) {
        return static_cast<uint32_t>(kUInt32Max);
    }
    const auto magnitude = static_cast<uint32_t>(number.magnitude);
    return number.negative ? 0u - magnitude : magnitude;
}

}  // namespace

bool IsWhiteSpace(wchar_t ch)
{
    // Tab, line feed, vertical tab, form feed and carriage return are the consecutive codes 9 to
    // 13.
    return ch == L' ' || (ch >= L'\t' && ch <= L'\r');
}

std::wstring ToLowerAscii(std::wstring_view text)
{
    std::wstring lower(text);
    for (wchar_t& ch : lower) {
        if (ch >= L'A' && ch <= L'Z') {
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
        }
    }
    return lower;
}

bool HasHexPrefix(std::wstring_view text)
{
    size_t at = skipWhiteSpace(text, 0);
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        ++at;
    }
    return text.size() - at >= 2 && text[at] == L'0' &&
           (text[at + 1] == L'x' || text[at + 1] == L'X');
}

bool HasMinusSign(std::wstring_view text)
{
    const size_t at = skipWhiteSpace(text, 0);
    return at < text.size() && text[at] == L'-';
}

bool TextToInt32(std::wstring_view text, int32_t& value)
{
    if (text.empty()) {
        return false;
    }
    const ScannedNumber number = scanNumber(text, 0);
    // The hexadecimal path is chosen by the prefix text, not by the base the scan took: "0x"
    // followed by a non-hexadecimal character comes here and fails in endsWell, because the scan
    // stopped at the "x".
    if (HasHexPrefix(text)) {
        // Magnitudes up to 0xFFFFFFFF are kept as bits, so "0x80000000" gives -2147483648; a plus
        // sign is still accepted.
        if (HasMinusSign(text) || number.beyond64Bits || number.magnitude > kUInt32Max) {
            return false;
        }
        if (!endsWell(text, number)) {
            return false;
        }
        value = static_cast<int32_t>(static_cast<uint32_t>(number.magnitude));
        return true;
    }
    if (!fitsSigned(number, kInt32Magnitude) || !endsWell(text, number)) {
        return false;
    }
    value = static_cast<int32_t>(signedValue(number));
    return true;
}

bool TextToUInt32(std::wstring_view text, uint32_t& value)
{
    // A minus sign is refused before scanning, so "-0" fails too.
    if (text.empty() || HasMinusSign(text)) {
        return false;
    }
    const ScannedNumber number = scanNumber(text, 0);
    if (number.beyond64Bits || number.magnitude > kUInt32Max || !endsWell(text, number)) {
        return false;
    }
    value = static_cast<uint32_t>(number.magnitude);
    return true;
}

bool TextToInt64(std::wstring_view text, int64_t& value)
{
    if (text.empty()) {
        return false;
    }
    const ScannedNumber number = scanNumber(text, 0);
    if (HasHexPrefix(text)) {
        // Every 64-bit magnitude is stored as its bit pattern: "0xFFFFFFFFFFFFFFFF" gives -1.
        if (HasMinusSign(text) || number.beyond64Bits || !endsWell(text, number)) {
            return false;
        }
        value = static_cast<int64_t>(number.magnitude);
        return true;
    }
    if (!fitsSigned(number, kInt64Magnitude) || !endsWell(text, number)) {
        return false;
    }
    value = signedValue(number);
    return true;
}

bool TextToUInt64(std::wstring_view text, uint64_t& value)
{
    if (text.empty() || HasMinusSign(text)) {
        return false;
    }
    const ScannedNumber number = scanNumber(text, 0);
    if (number.beyond64Bits || !endsWell(text, number)) {
        return false;
    }
    value = number.magnitude;
    return true;
}

bool TextToDouble(std::wstring_view text, double& value)
{
    size_t at = skipWhiteSpace(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        negative = text[at] == L'-';
        ++at;
    }
    std::string digits;
    // Copies up to the first white space as narrow characters; any code outside 1 to 127 fails,
    // since from_chars reads only char.
    for (; at < text.size() && !IsWhiteSpace(text[at]); ++at) {
        if (text[at] <= 0 || text[at] > 0x7F) {
            return false;
        }
        digits += static_cast<char>(text[at]);
    }
    auto format = std::chars_format::general;
    std::string_view rest = digits;
    // The prefix is stripped because from_chars in hex format takes none; at least one character
    // must follow it.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        format = std::chars_format::hex;
        rest.remove_prefix(2);
    }
    // from_chars takes a minus sign of its own; a second sign is no number.
    if (rest.empty() || rest[0] == '-' || rest[0] == '+') {
        return false;
    }
    double magnitude = 0;
    const auto read = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, format);
    // from_chars must consume the whole copy; a value beyond the double's range reports an error
    // and fails as well.
    if (read.ec != std::errc() || read.ptr != rest.data() + rest.size()) {
        return false;
    }
    // The sign is applied after reading, so "-0" gives negative zero.
    value = negative ? -magnitude : magnitude;
    return true;
}

bool ParseInt8(std::wstring_view text, int8_t& value)
{
    return narrowSigned(text, value);
}

bool ParseUInt8(std::wstring_view text, uint8_t& value)
{
    return narrowUnsigned(text, value);
}

bool ParseInt16(std::wstring_view text, int16_t& value)
{
    return narrowSigned(text, value);
}

bool ParseUInt16(std::wstring_view text, uint16_t& value)
{
    return narrowUnsigned(text, value);
}

int32_t ReadLenientInt32(std::wstring_view text)
{
    // Base 10 only: "0x10" reads 0, because the scan stops at the "x".
    const ScannedNumber number = scanNumber(text, 10);
    if (!fitsSigned(number, kInt32Magnitude)) {
        return number.negative ? std::numeric_limits<int32_t>::min()
                               : std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(signedValue(number));
}

uint32_t ReadLenientUInt32(std::wstring_view text)
{
    return lenientUnsigned(text, 10);
}

uint32_t ReadBasePrefixedUInt32(std::wstring_view text)
{
    return lenientUnsigned(text, 0);
}

void SplitText(std::wstring_view text, std::vector<std::wstring_view>& parts,
               std::wstring_view delimiters)
{
    if (text.empty() || delimiters.empty()) {
        return;
    }
    size_t at = 0;
    while (at < text.size()) {
        // With delimiters "," the text "1,,16," gives "1" and "16": each pass skips a run of
        // delimiters, then takes everything up to the next one.
        const size_t start = text.find_first_not_of(delimiters, at);
        if (start == std::wstring_view::npos) {
            return;
        }
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::wstring_view::npos) {
            end = text.size();
        }
        parts.push_back(text.substr(start, end - start));
        at = end;
    }
}

void TokenizeQuoted(std::wstring text, std::vector<std::wstring>& tokens)
{
    size_t at = 0;
    for (;;) {
        // Only U+0020 separates; a tab stays inside a token.
        while (at < text.size() && text[at] == L' ') {
            ++at;
        }
        if (at >= text.size()) {
            return;
        }
        wchar_t ending = L' ';
        if (text[at] == L'"') {
            ending = L'"';
            ++at;
            if (at == text.size()) {
                tokens.clear();
                return;
            }
        }
        // A quoted token ends at the next quote, an unquoted one at the next space, so a quote
        // inside an unquoted token stays part of it.
        size_t end = text.find(ending, at);
        if (end == std::wstring::npos) {
            if (ending == L'"') {
                tokens.clear();
                return;
            }
            end = text.size();
        }
        tokens.push_back(text.substr(at, end - at));
        // Steps past the closing quote or the separating space; after a closing quote the next
        // character starts a new token even without a space, so "a"b gives a and b.
        at = end + 1;
    }
}

void ParseNumberList(std::wstring_view text, std::wstring_view delimiters,
                     std::vector<uint32_t>& numbers, bool clear)
{
    if (text.empty()) {
        return;
    }
    if (text.front() == L'"') {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.back() == L'"') {
        text.remove_suffix(1);
    }
    // Clearing comes after the empty check and the quote stripping, so a text made of one double
    // quote still clears the list.
    if (clear) {
        numbers.clear();
    }
    std::vector<std::wstring_view> pieces;
    SplitText(text, pieces, delimiters);
    for (std::wstring_view piece : pieces) {
        uint32_t number = 0;
        // Pieces that fail, such as "x" or "-1", are dropped without a trace.
        if (TextToUInt32(piece, number)) {
            numbers.push_back(number);
        }
    }
}

}  // namespace core
