/*
 * Table-driven checks of the text helpers: whole-text number conversions at every width, the
 * lenient readers, sign and prefix tests, ASCII lowering, splitting, quoted tokenizing and number
 * lists. Each loop seeds its outputs with 7, so a refusal must leave the output untouched while an
 * acceptance must overwrite it.
 */
#include "core/text_utilities.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_encoding.h"

namespace core {
namespace {

// One row per text: what each whole-text conversion makes of it (nothing
// for a refusal).
struct ConversionCase {
    const wchar_t* text;
    // Each optional is the value the conversion of that width must store; empty means it must
    // return false.
    std::optional<int32_t> int32;
    std::optional<uint32_t> uint32;
    std::optional<int64_t> int64;
    std::optional<uint64_t> uint64;
};

constexpr std::nullopt_t no = std::nullopt;

TEST(TextToNumber, WholeTextConversionsReadTheirRange)
{
    // Leading blanks and a plus sign are accepted, and after the number only whitespace may
    // follow, then anything: "42 x" reads 42 but "42x" is refused. A leading 0 means octal ("010"
    // is 8, "08" refused). A minus refuses every unsigned width, even "-0", and "-0x10" is refused
    // at all widths. Hexadecimal fills the bit pattern, so 0xFFFFFFFF is -1 as int32 while decimal
    // 2147483648 is refused.
    const ConversionCase cases[] = {
        {L"42", 42, 42u, 42, 42u},
        {L"+42", 42, 42u, 42, 42u},
        {L"  42", 42, 42u, 42, 42u},
        {L"42 ", 42, 42u, 42, 42u},
        {L"42 x", 42, 42u, 42, 42u},
        {L"42\tx", 42, 42u, 42, 42u},
        {L"42x", no, no, no, no},
        {L"x42", no, no, no, no},
        {L"", no, no, no, no},
        {L"-", no, no, no, no},
        {L"0x10", 16, 16u, 16, 16u},
        {L"+0x10", 16, 16u, 16, 16u},
        {L"0X1f", 31, 31u, 31, 31u},
        {L"010", 8, 8u, 8, 8u},
        {L"08", no, no, no, no},
        {L"0x", no, no, no, no},
        {L"0xg", no, no, no, no},
        {L"0xFFFFFFFF", -1, 4294967295u, 4294967295, 4294967295u},
        {L"-2147483648", INT32_MIN, no, -2147483648, no},
        {L"2147483648", no, 2147483648u, 2147483648, 2147483648u},
        {L"-2147483649", no, no, -2147483649, no},
        {L"-0x10", no, no, no, no},
        {L"0x100000000", no, no, 4294967296, 4294967296u},
        {L"4294967295", no, 4294967295u, 4294967295, 4294967295u},
        {L"4294967296", no, no, 4294967296, 4294967296u},
        {L"-1", -1, no, -1, no},
        {L"-0", 0, no, 0, no},
        {L"0xFFFFFFFFFFFFFFFF", no, no, -1, UINT64_MAX},
        {L"0x10000000000000000", no, no, no, no},
        {L"9223372036854775807", no, no, INT64_MAX, 9223372036854775807u},
        {L"9223372036854775808", no, no, no, 9223372036854775808u},
        {L"-9223372036854775808", no, no, INT64_MIN, no},
        {L"18446744073709551616", no, no, no, no},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        int32_t int32 = 7;
        uint32_t uint32 = 7;
        int64_t int64 = 7;
        uint64_t uint64 = 7;
        // The return value and the stored value are checked separately, so storing on a refusal
        // fails the second expectation.
        EXPECT_EQ(TextToInt32(c.text, int32), c.int32.has_value());
        EXPECT_EQ(int32, c.int32.value_or(7));
        EXPECT_EQ(TextToUInt32(c.text, uint32), c.uint32.has_value());
        EXPECT_EQ(uint32, c.uint32.value_or(7));
        EXPECT_EQ(TextToInt64(c.text, int64), c.int64.has_value());
        EXPECT_EQ(int64, c.int64.value_or(7));
        EXPECT_EQ(TextToUInt64(c.text, uint64), c.uint64.has_value());
        EXPECT_EQ(uint64, c.uint64.value_or(7));
    }
}

TEST(TextToNumber, NarrowWidthsTakeHexadecimalAsABitPattern)
{
    // Hexadecimal that fits the width's bits is taken as a pattern, so 0xFF is -1 as int8 and 0x80
    // is -128, while decimal 128 is refused for int8. 0xFFFFFFFF fits no narrow width.
    const struct {
        const wchar_t* text;
        std::optional<int8_t> int8;
        std::optional<uint8_t> uint8;
        std::optional<int16_t> int16;
        std::optional<uint16_t> uint16;
    } cases[] = {
        {L"-128", -128, no, -128, no},  {L"127", 127, 127, 127, 127},
        {L"0xFF", -1, 255, 255, 255},   {L"0x80", -128, 128, 128, 128},
        {L"128", no, 128, 128, 128},    {L"-129", no, no, -129, no},
        {L"0x100", no, no, 256, 256},   {L"256", no, no, 256, 256},
        {L"-1", -1, no, -1, no},        {L"0xFFFFFFFF", no, no, no, no},
        {L"0xFFFF", no, no, -1, 65535}, {L"-32768", no, no, -32768, no},
        {L"32768", no, no, no, 32768},  {L"65536", no, no, no, no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        int8_t int8 = 7;
        uint8_t uint8 = 7;
        int16_t int16 = 7;
        uint16_t uint16 = 7;
        EXPECT_EQ(ParseInt8(c.text, int8), c.int8.has_value());
        EXPECT_EQ(int8, c.int8.value_or(7));
        EXPECT_EQ(ParseUInt8(c.text, uint8), c.uint8.has_value());
        EXPECT_EQ(uint8, c.uint8.value_or(7));
        EXPECT_EQ(ParseInt16(c.text, int16), c.int16.has_value());
        EXPECT_EQ(int16, c.int16.value_or(7));
        EXPECT_EQ(ParseUInt16(c.text, uint16), c.uint16.has_value());
        EXPECT_EQ(uint16, c.uint16.value_or(7));
    }
}

// Both skip leading whitespace and allow nothing but whitespace before the minus, so a plus in
// front makes them false.
TEST(TextToNumber, PrefixTests)
{
    EXPECT_TRUE(HasHexPrefix(L" -0x1"));
    EXPECT_TRUE(HasHexPrefix(L"0X"));
    EXPECT_FALSE(HasHexPrefix(L"+-0x1"));
    EXPECT_FALSE(HasHexPrefix(L"x0"));
    EXPECT_TRUE(HasMinusSign(L"\t-1"));
    EXPECT_FALSE(HasMinusSign(L"+-1"));
}

TEST(TextToNumber, DoublesAreWholeNumbersOfTheCLocale)
{
    const struct {
        const wchar_t* text;
        std::optional<double> value;
    } cases[] = {
        {L"1", 1.0},
        {L" -2.5", -2.5},
        {L"+1e3 rest", 1000.0},
        {L"0x1p4", 16.0},
        {L"-0X.8", -0.5},
        {L"INF", std::numeric_limits<double>::infinity()},
        {L"1.5\t", 1.5},
        {L"", std::nullopt},
        {L"abc", std::nullopt},
        {L"1,5", std::nullopt},
        {L"1.5x", std::nullopt},
        {L"--1", std::nullopt},
        {L"+-1", std::nullopt},
        {L"0x", std::nullopt},
        {L"1e999", std::nullopt},
        {L"1\u00B2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << platform::toUtf8(c.text));
        double value = 7;
        EXPECT_EQ(TextToDouble(c.text, value), c.value.has_value());
        EXPECT_EQ(value, c.value.value_or(7));
    }
}

TEST(LenientNumbers, ReadAsThe32BitRunTimeReadsThem)
{
    // The signed column clamps to the int32 limits. The unsigned column wraps a negative value
    // within 32 bits ("-5" gives 4294967291, "-2147483649" gives 4294967296 - 2147483649 =
    // 2147483647), but any magnitude above 4294967295, of either sign, gives 4294967295. Text that
    // does not start with a number gives 0. Only the base-prefixed reader honours 0x and a leading
    // 0; the others stop at the x and read "010" as ten.
    const struct {
        const wchar_t* text;
        int32_t signedColumn;
        uint32_t unsignedColumn;
        uint32_t basePrefixed;
    } cases[] = {
        {L"42", 42, 42u, 42u},
        {L" +42abc", 42, 42u, 42u},
        {L"", 0, 0u, 0u},
        {L"\"7\"", 0, 0u, 0u},
        {L"-1", -1, 4294967295u, 4294967295u},
        {L"-5", -5, 4294967291u, 4294967291u},
        {L"2147483648", INT32_MAX, 2147483648u, 2147483648u},
        {L"-2147483649", INT32_MIN, 2147483647u, 2147483647u},
        {L"4294967296", INT32_MAX, 4294967295u, 4294967295u},
        {L"-4294967296", INT32_MIN, 4294967295u, 4294967295u},
        {L"99999999999999999999999", INT32_MAX, 4294967295u, 4294967295u},
        {L"0x10", 0, 0u, 16u},
        {L"010", 10, 10u, 8u},
        {L"0x", 0, 0u, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        EXPECT_EQ(ReadLenientInt32(c.text), c.signedColumn);
        EXPECT_EQ(ReadLenientUInt32(c.text), c.unsignedColumn);
        EXPECT_EQ(ReadBasePrefixedUInt32(c.text), c.basePrefixed);
    }
}

TEST(ToLowerAscii, OnlyTheAsciiCapitalsChange)
{
    EXPECT_EQ(ToLowerAscii(L"\\\\?\\USB#VID_1A2B&Pid_3c4d#{AD49}\\Name_1"),
              L"\\\\?\\usb#vid_1a2b&pid_3c4d#{ad49}\\name_1");
    // The characters on each side of the A-Z and a-z ranges stay unchanged, as do capitals outside
    // ASCII.
    EXPECT_EQ(ToLowerAscii(L"\u00C4\u0130\u0391@[`{"), L"\u00C4\u0130\u0391@[`{");
    EXPECT_EQ(ToLowerAscii(L""), L"");
}

TEST(SplitText, RunsAndEndsOfDelimitersMakeNoEmptyParts)
{
    // Any single character of the delimiter string splits, empty parts are dropped, and an empty
    // delimiter string gives no parts at all rather than the whole text.
    const struct {
        const wchar_t* text;
        const wchar_t* delimiters;
        std::vector<std::wstring> parts;
    } cases[] = {
        {L"a^^b^", L"^", {L"a", L"b"}},
        {L"^a", L"^", {L"a"}},
        {L"^^^", L"^", {}},
        {L"", L"^", {}},
        {L"a b,c", L" ,", {L"a", L"b", L"c"}},
        {L"abc", L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        std::vector<std::wstring_view> parts;
        SplitText(c.text, parts, c.delimiters);
        EXPECT_EQ(std::vector<std::wstring>(parts.begin(), parts.end()), c.parts);
    }
}

TEST(TokenizeQuoted, QuotesGroupAndAnUnterminatedQuoteEmptiesTheList)
{
    // Tokens are appended after what the list already holds. A quote opens a group only at the
    // start of a token, a closing quote ends the token at once, and "" gives an empty token. An
    // unterminated quote empties the whole list, "before" included.
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"a b  c", {L"before", L"a", L"b", L"c"}},
        {L"\"a b\" c", {L"before", L"a b", L"c"}},
        {L"a \"\" b", {L"before", L"a", L"", L"b"}},
        {L"a\"b c", {L"before", L"a\"b", L"c"}},
        {L"\"a\"b", {L"before", L"a", L"b"}},
        {L"", {L"before"}},
        {L"   ", {L"before"}},
        {L"a \"b c", {}},
        {L"a \"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        std::vector<std::wstring> tokens = {L"before"};
        TokenizeQuoted(c.text, tokens);
        EXPECT_EQ(tokens, c.tokens);
    }
}

TEST(ParseNumberList, KeepsTheNumbersThatReadWhole)
{
    // Only parts that read whole as unsigned numbers are kept, so "-1" and "x" are dropped while
    // "0x10" and "010" give 16 and 8; enclosing quotes are stripped. Without clearing, the numbers
    // follow the 99 already there. Empty text leaves the 99 even when clearing, while a lone quote
    // clears the list.
    const struct {
        const wchar_t* text;
        const wchar_t* delimiters;
        bool clear;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {L"\"1,16\"", L",", false, {99, 1, 16}},
        {L"5 x 7", L" ", true, {5, 7}},
        {L"", L" ", true, {99}},
        {L"\"", L",", true, {}},
        {L"1,,0x10,-1,010", L",", true, {1, 16, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        std::vector<uint32_t> numbers = {99};
        ParseNumberList(c.text, c.delimiters, numbers, c.clear);
        EXPECT_EQ(numbers, c.numbers);
    }
}

}  // namespace
}  // namespace core
