/*
 * Checks, mostly through parameterized tables, how a fixed-style command line becomes the
 * installer's options and how installer exit codes map back. splitFixedOptions cuts a line into
 * options, convertOption rewrites one option, optionValue reads the text after '=', and
 * mergePropertyGroups gathers /v"..." property groups into one at the end. convertFixed is checked
 * on whole lines, including the limit its buffer size sets, and mapFixedReturnCode against its own
 * table.
 */
#include "pakbin/surrogate_converter.h"

#include <gtest/gtest.h>

#include "testing/case_name.h"

namespace pakbin {
namespace {

// One whole-line row: result is the expected return, 1 on success and 0 for an empty line or one
// that does not fit, and installerOptions is the expected output text.
struct FixedCase {
    std::wstring commandLine;
    int result;
    std::wstring installerOptions;
};

// gtest prints parameters through PrintTo; copying each wide character into a char keeps every
// row's ASCII text readable in failure messages.
void PrintTo(const FixedCase& c, std::ostream* out)
{
    *out << '"' << std::string(c.commandLine.begin(), c.commandLine.end()) << '"';
}

class FixedConversionTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedConversionTest, Converts)
{
    std::wstring output;
    EXPECT_EQ(convertFixed(GetParam().commandLine, output, 1024), GetParam().result);
    EXPECT_EQ(output, GetParam().installerOptions);
}

// The rows show the letter conversions: /f becomes FORCE=true, -i FRESHINSTALL=true and /l=
// LOGFILE, all gathered into one /v group behind the options that stay. /e= turns into
// /extract_all: in place, and -s keeps its own switch character.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FixedConversionTest,
    ::testing::Values(
        FixedCase{L"/s /l=/tmp/L.txt", 1, L"/s  /v\"LOGFILE=/tmp/L.txt \""},
        FixedCase{L"/s /f /l=/tmp/L.txt", 1, L"/s  /v\"FORCE=true LOGFILE=/tmp/L.txt \""},
        FixedCase{L"-s -i /l=/tmp/L.txt", 1, L"-s  /v\"FRESHINSTALL=true LOGFILE=/tmp/L.txt \""},
        FixedCase{L"/s /e=/tmp/X /l=/tmp/L.txt", 1,
                  L"/s /extract_all:/tmp/X  /v\"LOGFILE=/tmp/L.txt \""}),
    test_support::NamedByText<&FixedCase::commandLine>());

// An empty line fails with 0 and no output. A letter that matches nothing, such as /x or the
// upper-case /F, stays as written, as do /e and /l without '='. Text before the first option, as
// in "abc /s", is dropped.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FixedConversionTest,
    ::testing::Values(FixedCase{L"", 0, L""}, FixedCase{L"/force", 1, L"/v\"FORCE=true \""},
                      FixedCase{L"-r", 1, L"/v\"FORCERESTART=true \""}, FixedCase{L"/F", 1, L"/F "},
                      FixedCase{L"/e", 1, L"/e "}, FixedCase{L"/e=", 1, L"/extract_all: "},
                      FixedCase{L"/e=  X", 1, L"/extract_all:X "},
                      // A path after the blanks is an option of its own.
                      FixedCase{L"/e=  /tmp/X", 1, L"/extract_all: /tmp/X "},
                      FixedCase{L"/drivers=/opt/D", 1, L"/v\"EXTRACTDRIVERS=/opt/D \""},
                      FixedCase{L"/p=s3cret", 1, L"/v\"PASSWORD=s3cret \""},
                      FixedCase{L"/l", 1, L"/l "}, FixedCase{L"/x /s", 1, L"/x /s "},
                      FixedCase{L"abc /s", 1, L"/s "},
                      // "/" and "-" inside a word stay in the value.
                      FixedCase{L"/p=my-se/cret /s", 1, L"/s /v\"PASSWORD=my-se/cret \""},
                      FixedCase{L"/s /l=/tmp/a-b/L.txt", 1, L"/s  /v\"LOGFILE=/tmp/a-b/L.txt \""},
                      // After a blank they start an option of their own.
                      FixedCase{L"/p=my -secret", 1, L"-secret /v\"PASSWORD=my \""},
                      // A property group of the user's own joins the others.
                      FixedCase{L"/s /v\"A=1 B=2 \" /f", 1, L"/s  /v\"A=1 B=2 FORCE=true \""},
                      // Without the blank before its closing quote it stays as written.
                      FixedCase{L"/v\"A=1\" /s", 1, L"/v\"A=1\" /s "},
                      // The character after a group goes; the option after it counts.
                      FixedCase{L"/s /v\"A=1 \"x/f", 1, L"/s  /v\"A=1 FORCE=true \""},
                      // An unclosed group runs to the end.
                      FixedCase{L"/s /v\"A=1 /f", 1, L"/s /v\"A=1 /f "},
                      FixedCase{L"/s /x /i /y /r", 1,
                                L"/s /x  /y  /v\"FRESHINSTALL=true FORCERESTART=true \""}),
    test_support::NamedByText<&FixedCase::commandLine>());

struct SplitCase {
    std::wstring commandLine;
    std::vector<std::wstring> options;
};

void PrintTo(const SplitCase& c, std::ostream* out)
{
    *out << '"' << std::string(c.commandLine.begin(), c.commandLine.end()) << '"';
}

class SplitFixedOptionsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFixedOptionsTest, Splits)
{
    EXPECT_EQ(splitFixedOptions(GetParam().commandLine), GetParam().options);
}

// Extra blanks before an option stay with the option before it: "/s  -i" gives "/s " and "-i".
// After a group the first blank is dropped, so two blanks before /s leave one, which the split
// then ends as an empty entry.
INSTANTIATE_TEST_SUITE_P(
    Options, SplitFixedOptionsTest,
    ::testing::Values(SplitCase{L"", {}}, SplitCase{L"text only", {}},
                      SplitCase{L"text /s /e=/a b", {L"/s", L"/e=/a b"}},
                      SplitCase{L"/s  -i", {L"/s ", L"-i"}},
                      // A group runs through its second quote; the character after
                      // it goes and the next option begins right behind it.
                      SplitCase{L"/v\"A=1 B=2 \" /s", {L"/v\"A=1 B=2 \"", L"/s"}},
                      SplitCase{L"/v\"A=1 \"x/f", {L"/v\"A=1 \"", L"/f"}},
                      // Text between a group and the next option is kept.
                      SplitCase{L"/v\"A=1 \"xyz /s", {L"/v\"A=1 \"", L"yz", L"/s"}},
                      SplitCase{L"/v\"A=1 \"  /s", {L"/v\"A=1 \"", L"", L"/s"}},
                      SplitCase{L"/v\"A=1 \"x", {L"/v\"A=1 \""}},
                      SplitCase{L"/v\"A=1 /s", {L"/v\"A=1 /s"}},
                      // "v" starts a group only after a switch.
                      SplitCase{L"/v\"A \"xv\"B /s", {L"/v\"A \"", L"v\"B", L"/s"}}),
    test_support::NamedByText<&SplitCase::commandLine>());

// A 1023-character line converts and a 1024-character one fails, so the line must stay at least
// one character under the buffer size.
TEST(FixedConversionLimitTest, CommandLineOfTheBufferSizeFails)
{
    std::wstring output;
    EXPECT_EQ(convertFixed(std::wstring(1023, L'x'), output, 1024), 1);
    EXPECT_EQ(convertFixed(std::wstring(1024, L'x'), output, 1024), 0);
}

TEST(FixedConversionLimitTest, ConvertedTextMustFit)
{
    std::wstring output;
    // "/e=" grows to "/extract_all:" plus the blank behind it.
    EXPECT_EQ(convertFixed(L"/e=" + std::wstring(1000, L'x'), output, 1024), 1);
    // Traced: the 13 characters of /extract_all:, 1000 x and the blank make 1014 and fit; with
    // 1010 x the total is exactly 1024, the buffer size, and the call returns 0.
    EXPECT_EQ(convertFixed(L"/e=" + std::wstring(1010, L'x'), output, 1024), 0);
}

struct OptionCase {
    std::wstring option;
    int result;
    std::wstring converted;
};

void PrintTo(const OptionCase& c, std::ostream* out)
{
    *out << '"' << std::string(c.option.begin(), c.option.end()) << '"';
}

class ConvertOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ConvertOptionTest, Converts)
{
    std::wstring output;
    EXPECT_EQ(convertOption(GetParam().option, output, 1024), GetParam().result);
    EXPECT_EQ(output, GetParam().converted);
}

// The rows show that the switch character is optional, that text after '=' on a flag such as /r=1
// is ignored, and that blanks and tabs before a value are skipped. An empty value still converts,
// but a value option without '=' fails with empty output, and /edrivers= is read as /e=.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertOptionTest,
    ::testing::Values(OptionCase{L"/e=/x", 1, L"/extract_all:/x"},
                      OptionCase{L"f", 1, L"/v\"FORCE=true \""},
                      OptionCase{L"-i", 1, L"/v\"FRESHINSTALL=true \""},
                      OptionCase{L"/r=1", 1, L"/v\"FORCERESTART=true \""},
                      OptionCase{L"/l=\t /a", 1, L"/v\"LOGFILE=/a \""},
                      OptionCase{L"/p=", 1, L"/v\"PASSWORD= \""}, OptionCase{L"/p", 0, L""},
                      OptionCase{L"/edrivers=/d", 1, L"/extract_all:/d"},
                      OptionCase{L"/xdrivers=/d", 1, L"/v\"EXTRACTDRIVERS=/d \""},
                      OptionCase{L"/drivers", 0, L""}, OptionCase{L"/", 0, L""},
                      OptionCase{L"", 0, L""}),
    test_support::NamedByText<&OptionCase::option>());

// Without '=' optionValue returns 0 and leaves value untouched. Otherwise it skips blanks and tabs
// after the first '=' and keeps the rest, later '=' and a trailing blank included, even when
// nothing remains.
TEST(OptionValueTest, TextAfterTheFirstEquals)
{
    std::wstring value = L"untouched";
    EXPECT_EQ(optionValue(L"/l", value), 0);
    EXPECT_EQ(value, L"untouched");
    EXPECT_EQ(optionValue(L"/l= \t a=b ", value), 1);
    EXPECT_EQ(value, L"a=b ");
    EXPECT_EQ(optionValue(L"/l= \t", value), 1);
    EXPECT_EQ(value, L"");
}

TEST(MergePropertyGroupsTest, TextWithoutGroupsStays)
{
    std::wstring output;
    EXPECT_EQ(mergePropertyGroups(L"/s /x ", output, 1024), 1);
    EXPECT_EQ(output, L"/s /x ");
}

TEST(MergePropertyGroupsTest, GroupsMoveBehindTheOtherOptions)
{
    std::wstring output;
    // Both groups leave their places, and their properties join, in order, into one group after
    // the remaining options.
    EXPECT_EQ(mergePropertyGroups(L"/v\"A=1 \" /s /v\"B=2 \" /x ", output, 1024), 1);
    EXPECT_EQ(output, L"/s  /x /v\"A=1 B=2 \"");
}

TEST(MergePropertyGroupsTest, GroupStartInsideAWordIsNoGroup)
{
    std::wstring output;
    // The v" follows /tmp inside a word, not a switch, so the whole text is copied unchanged.
    EXPECT_EQ(mergePropertyGroups(L"/l=/tmp/v\"x \" /s ", output, 1024), 1);
    EXPECT_EQ(output, L"/l=/tmp/v\"x \" /s ");
}

struct ExitCodeCase {
    int32_t installerCode;
    int32_t packageCode;
};

void PrintTo(const ExitCodeCase& c, std::ostream* out)
{
    *out << c.installerCode;
}

class FixedReturnCodeTest : public ::testing::TestWithParam<ExitCodeCase> {};

TEST_P(FixedReturnCodeTest, Maps)
{
    EXPECT_EQ(mapFixedReturnCode(GetParam().installerCode), GetParam().packageCode);
}

// Four installer codes map to package codes; every other value in the table, the negative one
// included, passes through unchanged. The extra parentheses keep the comma in the template
// argument list from splitting the macro's arguments.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedReturnCodeTest,
    ::testing::Values(ExitCodeCase{1603, 1}, ExitCodeCase{3010, 2}, ExitCodeCase{1633, 5},
                      ExitCodeCase{1641, 6}, ExitCodeCase{0, 0}, ExitCodeCase{1, 1},
                      ExitCodeCase{3, 3}, ExitCodeCase{1618, 1618}, ExitCodeCase{-1, -1}),
    (test_support::NamedByCodes<&ExitCodeCase::installerCode, &ExitCodeCase::packageCode>()));

}  // namespace
}  // namespace pakbin
