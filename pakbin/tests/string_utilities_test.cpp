/*
 * Checks the string utilities by fixed inputs and expected outputs: byte-value conversion between
 * narrow and wide text, quote stripping, blank skipping and trimming, character removal and
 * replacement, and the path and argument checks. The wideToNarrow and stripQuotes suites are
 * tables of cases. gtest names and prints each case by its name field, so a failure shows which
 * row broke.
 */
#include "pakbin/string_utilities.h"

#include <gtest/gtest.h>

#include "testing/case_name.h"

namespace pakbin {
namespace {

TEST(NarrowToWideTest, ConvertsByCharacterValue)
{
    std::wstring wide;
    // Each byte becomes the wide character of the same value, so 0xE9 gives U+00E9 and 0xFF gives
    // U+00FF. The return is the number of characters written, here 3.
    EXPECT_EQ(narrowToWide("a\xE9\xFF", wide, 1024), 3);
    EXPECT_EQ(wide, std::wstring(L"a\u00E9\u00FF"));
}

TEST(NarrowToWideTest, TextAsLongAsTheBufferDoesNotFit)
{
    std::wstring wide = L"unchanged";
    // The text must be shorter than the capacity: 1024 characters in a capacity of 1024 give -1,
    // while 1023 characters give 1023.
    EXPECT_EQ(narrowToWide(std::string(1024, 'x'), wide, 1024), -1);
    EXPECT_EQ(narrowToWide(std::string(1023, 'x'), wide, 1024), 1023);
}

// One row of the wideToNarrow table: the input, the capacity, the expected return and the expected
// narrow text, which is checked only when the return is not negative.
struct WideToNarrowCase {
    const char* name;
    std::wstring wide;
    std::size_t capacity;
    int result;
    std::string narrow;
};

// gtest calls this overload to print a row, so a failing case shows its name instead of its raw
// fields.
void PrintTo(const WideToNarrowCase& c, std::ostream* out)
{
    *out << c.name;
}

class WideToNarrowTest : public ::testing::TestWithParam<WideToNarrowCase> {};

TEST_P(WideToNarrowTest, Converts)
{
    const WideToNarrowCase& c = GetParam();
    std::string narrow;
    EXPECT_EQ(wideToNarrow(c.wide, narrow, c.capacity), c.result);
    // A negative result means the conversion failed, and the output text is not compared then.
    if (c.result >= 0) {
        EXPECT_EQ(narrow, c.narrow);
    }
}

// Characters up to U+00FF narrow to the byte of the same value. As with narrowToWide, a capacity
// of 3 refuses "abc" and 4 accepts it. The "a\xFF" "b" split keeps b from being read as another
// hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideToNarrowTest,
    ::testing::Values(WideToNarrowCase{"Ascii", L"abc", 16, 3, "abc"},
                      WideToNarrowCase{"UpToU00FF", L"a\u00FFb", 16, 3,
                                       "a\xFF"
                                       "b"},
                      // The narrow text ends before the first character above U+00FF.
                      WideToNarrowCase{"EndsBeforeU0100", L"ab\u0100cd", 16, 2, "ab"},
                      WideToNarrowCase{"NoRoomForTheEnd", L"abc", 3, -1, ""},
                      WideToNarrowCase{"JustFits", L"abc", 4, 3, "abc"}),
    test_support::NamedBy<&WideToNarrowCase::name>());

// One row of the stripQuotes table: expected holds nullopt where the call must refuse the text.
struct StripQuotesCase {
    const char* name;
    std::wstring text;
    std::size_t bound;
    std::optional<std::wstring> expected;
};

void PrintTo(const StripQuotesCase& c, std::ostream* out)
{
    *out << c.name;
}

class StripQuotesTest : public ::testing::TestWithParam<StripQuotesCase> {};

TEST_P(StripQuotesTest, Strips)
{
    EXPECT_EQ(stripQuotes(GetParam().text, GetParam().bound), GetParam().expected);
}

// A quote is dropped at either end independently, so a lone quote and an empty pair both give
// empty text. The bound is inclusive, so 3 accepts "abc" and refuses "abcd", and a bound of 0
// refuses even "abc".
INSTANTIATE_TEST_SUITE_P(
    Cases, StripQuotesTest,
    ::testing::Values(StripQuotesCase{"BothQuotes", L"\"/tmp/x y\"", 260, L"/tmp/x y"},
                      StripQuotesCase{"ClosingQuoteOnly", L"/tmp/x\"", 260, L"/tmp/x"},
                      StripQuotesCase{"OpeningQuoteOnly", L"\"/tmp/x", 260, L"/tmp/x"},
                      StripQuotesCase{"LoneQuote", L"\"", 260, L""},
                      StripQuotesCase{"EmptyQuotes", L"\"\"", 260, L""},
                      StripQuotesCase{"BoundZero", L"abc", 0, std::nullopt},
                      StripQuotesCase{"LongerThanTheBound", L"abcd", 3, std::nullopt},
                      StripQuotesCase{"AsLongAsTheBound", L"abc", 3, L"abc"}),
    test_support::NamedBy<&StripQuotesCase::name>());

TEST(SkipLeadingBlanksTest, StepsOverBlanks)
{
    // Only spaces are skipped, and one is kept when the text is all spaces ("   " gives " "). A
    // leading tab stays.
    EXPECT_EQ(skipLeadingBlanks(L"   abc"), L"abc");
    EXPECT_EQ(skipLeadingBlanks(L"   "), L" ");
    EXPECT_EQ(skipLeadingBlanks(L""), L"");
    EXPECT_EQ(skipLeadingBlanks(L"\tabc"), L"\tabc");
}

TEST(TrimTrailingBlanksTest, CutsTrailingBlanks)
{
    std::wstring text = L"abc  ";
    trimTrailingBlanks(text, text.size());
    EXPECT_EQ(text, L"abc");
    std::wstring inner = L"ab  cd";
    // Only from the given length towards the front.
    trimTrailingBlanks(inner, 4);
    // "cd" lies past length 4 and is lost along with the blanks, so the text is cut at the given
    // length before trimming.
    EXPECT_EQ(inner, L"ab");
    std::wstring none = L"abc";
    // With no trailing blank, the text stays as it is.
    trimTrailingBlanks(none, 3);
    EXPECT_EQ(none, L"abc");
}

TEST(CharacterEditsTest, RemoveAndReplace)
{
    // Every double quote goes, inner ones as well as those at the ends.
    std::wstring text = L"\"a\"b\"";
    removeCharacter(text, L'"');
    EXPECT_EQ(text, L"ab");
    std::wstring path = L"/tmp/zop1A2B.tmp";
    replaceCharacter(path, L'.', L'_');
    EXPECT_EQ(path, L"/tmp/zop1A2B_tmp");
}

TEST(IsAsciiPathTest, ChecksSizeAndCharacters)
{
    // The result is an int: 1 for a path shorter than the limit made of ASCII characters, 0
    // otherwise. So 259 characters pass a limit of 260, 260 fail, é fails, and empty text passes.
    EXPECT_EQ(isAsciiPath(std::wstring(259, L'a'), 260), 1);
    EXPECT_EQ(isAsciiPath(std::wstring(260, L'a'), 260), 0);
    EXPECT_EQ(isAsciiPath(L"/tmp/caf\u00E9", 260), 0);
    EXPECT_EQ(isAsciiPath(L"", 260), 1);
}

TEST(BreaksUnquotedArgumentTest, BlankTabAndDoubleQuoteDo)
{
    // Backslash, apostrophe, hyphen, underscore and empty text leave an argument whole; a space, a
    // tab or a double quote break it.
    EXPECT_FALSE(breaksUnquotedArgument(L"/tmp/work-1_a\\b'c"));
    EXPECT_FALSE(breaksUnquotedArgument(L""));
    EXPECT_TRUE(breaksUnquotedArgument(L"/tmp/my tmp"));
    EXPECT_TRUE(breaksUnquotedArgument(L"/tmp/my\ttmp"));
    EXPECT_TRUE(breaksUnquotedArgument(L"/tmp/my\"tmp"));
}

}  // namespace
}  // namespace pakbin
