/*
 * Checks the launcher's command-line handling at three levels. tokenize splits a string using
 * given sets of separators, kept separators, quotes and escapes. parseCommandLine reads the tail
 * from runState().optionText, sets the run's flags, extract folder and user log path, and writes
 * back only the text that passes on. OptionParser's find, remove and join steps are tried
 * directly. The parse cases reset the shared RunState and LogState first, and the overflow cases
 * pin the log path limit: 515 characters fit and 516 fail.
 */
#include "pakbin/command_line.h"

#include <gtest/gtest.h>

#include "pakbin/log_files.h"
#include "pakbin/run_state.h"
#include "testing/case_name.h"

namespace pakbin {
namespace {

// Each case hands tokenize four character sets. Separators fall away between tokens, and a run of
// them counts as one. Kept characters become tokens of their own. Quotes group a stretch and
// vanish. An escape makes the next character ordinary, and a trailing escape is dropped.
struct TokenizeCase {
    const char* name;
    std::wstring input;
    std::wstring separators;
    std::wstring kept;
    std::wstring quotes;
    std::wstring escapes;
    TokenList expected;
};

// Only the input is printed, narrowed one character at a time, so only ASCII input shows
// faithfully.
void PrintTo(const TokenizeCase& c, std::ostream* out)
{
    *out << '"' << std::string(c.input.begin(), c.input.end()) << '"';
}

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, SplitsAsExpected)
{
    const TokenizeCase& c = GetParam();
    // The list starts with a stale token, and no expected list holds it, so the test proves that
    // tokenize replaces the list rather than appending to it.
    TokenList tokens{L"stale"};
    tokenize(c.input, tokens, c.separators, c.kept, c.quotes, c.escapes);
    EXPECT_EQ(tokens, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeTest,
    ::testing::Values(
        TokenizeCase{"Comma", L"/s,/f", L", \t", L"", L"\"'", L"", {L"/s", L"/f"}},
        TokenizeCase{"RunOfBlanks", L"/s \t  /f", L", \t", L"", L"\"'", L"", {L"/s", L"/f"}},
        TokenizeCase{"Empty", L"", L", \t", L"", L"\"'", L"", {}},
        TokenizeCase{"DoubleQuotes",
                     L"/e=\"/tmp/x y\" /s",
                     L", \t",
                     L"",
                     L"\"'",
                     L"",
                     {L"/e=/tmp/x y", L"/s"}},
        TokenizeCase{"SingleQuotes", L"/p='a b'", L", \t", L"", L"\"'", L"", {L"/p=a b"}},
        // A different quote inside a quoted stretch is an ordinary character.
        TokenizeCase{"OtherQuoteInside", L"\"it's\" x", L", \t", L"", L"\"'", L"", {L"it's", L"x"}},
        // An unclosed quote swallows the rest of the input.
        TokenizeCase{
            "UnclosedQuote", L"/v=it's /s /f", L", \t", L"", L"\"'", L"", {L"/v=its /s /f"}},
        TokenizeCase{"OwnSeparator", L"a=b", L"=", L"", L"", L"", {L"a", L"b"}},
        TokenizeCase{"RunOfOwnSeparators", L"a==b", L"=", L"", L"", L"", {L"a", L"b"}},
        TokenizeCase{"KeptSeparator", L"a;b", L"", L";", L"", L"", {L"a", L";", L"b"}},
        TokenizeCase{"Escapes", L"a\\ b c\\", L" ", L"", L"", L"\\", {L"a b", L"c"}}),
    test_support::NamedBy<&TokenizeCase::name>());

// Flags a case expects, one letter each: h usage, s silent, e extract,
// c no-convert, n no-check, l ANSI log, u Unicode log.
struct ParseCase {
    // The case's name, turned into the test name by caseName below.
    std::wstring name;
    std::wstring tail;
    // The text expected back in runState().optionText once parsing has taken its own options out.
    std::wstring optionText;
    // Letters from the list above; a letter that is absent expects that flag to be false.
    std::string flags;
    std::wstring extractFolder;
    // The path expected in logState().userLogPath, not in RunState.
    std::wstring userLogPath;
};

void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << std::string(c.name.begin(), c.name.end());
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {
protected:
    // parseCommandLine writes into both global states, so without this reset a flag or log path
    // from the previous case would leak into this one.
    void SetUp() override
    {
        runState() = RunState();
        logState() = LogState();
    }
};

TEST_P(ParseTest, SetsOptionsAndPassThroughText)
{
    const ParseCase& c = GetParam();
    auto expects = [&c](char flag) { return c.flags.find(flag) != std::string::npos; };
    // parseCommandLine takes no argument: it reads the tail from runState().optionText and
    // rewrites it in place, so "/s /f /nocrc" comes back as "/s /f".
    runState().optionText = c.tail;
    ASSERT_EQ(parseCommandLine(), ParseResult::Ok);
    const RunState& state = runState();
    EXPECT_EQ(state.optionText, c.optionText);
    EXPECT_EQ(state.usageRequested, expects('h'));
    EXPECT_EQ(state.silentMode, expects('s'));
    EXPECT_EQ(state.extractMode, expects('e'));
    EXPECT_EQ(state.noConvert, expects('c'));
    EXPECT_EQ(state.noCheck, expects('n'));
    EXPECT_EQ(state.ansiLogRequested, expects('l'));
    EXPECT_EQ(state.unicodeLogRequested, expects('u'));
    EXPECT_EQ(state.extractFolder, c.extractFolder);
    EXPECT_EQ(logState().userLogPath, c.userLogPath);
}

std::string caseName(const ::testing::TestParamInfo<ParseCase>& info)
{
    return std::string(info.param.name.begin(), info.param.name.end());
}

// Edge cases pinned here: "/S" is not silent, but any token starting with "/s" is, such as
// "/sometext". "/l=/tmp/a=b.log" raises the log flag yet keeps no path, while "/l==x" keeps "x".
// With two log options, only the first value is kept, and a second "/l" stays in the passed-on
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        ParseCase{L"EmptyTail", L"", L"", "", L"", L""},
        ParseCase{L"CommaSeparated", L"/s,/f", L"/s /f", "s", L"", L""},
        ParseCase{L"QuotedExtractFolder", L"/s /e=\"/tmp/x y\"", L"/s /e=/tmp/x y", "se",
                  L"/tmp/x y", L""},
        ParseCase{L"ApostropheValuePassesOn", L"/s /p='a b'", L"/s /p=a b", "s", L"", L""},
        ParseCase{L"LogValueWithTwoEquals", L"/s /l=/tmp/a=b.log", L"/s", "sl", L"", L""},
        ParseCase{L"LogValueAfterDoubleEquals", L"/s /l==x", L"/s", "sl", L"", L"x"},
        ParseCase{L"BothLogsFirstValueWins", L"/s /l=a.log /u=b.log", L"/s", "slu", L"", L"a.log"},
        ParseCase{L"SecondLogOptionStays", L"/s /l=a /l=b", L"/s /l=b", "sl", L"", L"a"},
        ParseCase{L"CapitalSIsNotSilent", L"/S", L"/S", "", L"", L""},
        ParseCase{L"PrefixMatchesSilent", L"/sometext", L"/sometext", "s", L"", L""},
        ParseCase{L"HelpWithSilent", L"/? /s", L"/? /s", "hs", L"", L""},
        ParseCase{L"NoConvertWithLogForcesSilentAfterUsage", L"/noconvert /l=x.log", L"", "hscl",
                  L"", L"x.log"},
        ParseCase{L"NoCrcRemoved", L"/s /f /nocrc", L"/s /f", "sn", L"", L""},
        ParseCase{L"DashForms", L"-s -nocrc -e=/out", L"-s -e=/out", "sen", L"/out", L""},
        ParseCase{L"ExtractWithoutValue", L"/s /e", L"/s /e", "se", L"", L""},
        ParseCase{L"ExtractWithoutSilentIsPassThrough", L"/e=/out", L"/e=/out", "e", L"/out", L""},
        ParseCase{L"LogWithoutSilentRequestsUsage", L"/l=x.log", L"", "hl", L"", L"x.log"},
        ParseCase{L"UnclosedApostropheSwallowsOptions", L"/v=it's /s /nocrc", L"/v=its /s /nocrc",
                  "", L"", L""}),
    caseName);

TEST(OptionParserTest, ValueOnEntryIsKept)
{
    // findOption reports the option with 1 but leaves the value as it was on entry, here "0".
    OptionParser parser({L"/e=/a"});
    std::wstring value = L"0";
    EXPECT_EQ(parser.findOption(L"/e", value), 1);
    EXPECT_EQ(value, L"0");
}

TEST(OptionParserTest, JoinHasNoOuterBlanks)
{
    OptionParser parser({L"/a", L"/b", L"/c"});
    std::wstring value;
    // Removing the middle token must not leave a double blank or a blank at either end.
    parser.findAndRemoveOption(L"/b", value);
    EXPECT_EQ(parser.joinTokens(), L"/a /c");
}

struct OverflowCase {
    std::wstring name;
    std::wstring tail;
};

void PrintTo(const OverflowCase& c, std::ostream* out)
{
    *out << std::string(c.name.begin(), c.name.end());
}

std::string overflowName(const ::testing::TestParamInfo<OverflowCase>& param)
{
    return std::string(param.param.name.begin(), param.param.name.end());
}

class OverflowTest : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(OverflowTest, ValueThatDoesNotFitFails)
{
    // Only RunState is reset here; ValueTooLong is the result expected when an option's value is
    // too long for parsing to keep.
    runState() = RunState();
    runState().optionText = GetParam().tail;
    EXPECT_EQ(parseCommandLine(), ParseResult::ValueTooLong);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OverflowTest,
    ::testing::Values(OverflowCase{L"LogPath516", L"/s /l=" + std::wstring(516, L'a')},
                      OverflowCase{L"LogPathJustOver", L"/u=" + std::wstring(600, L'b')}),
    overflowName);

// 515 characters is the longest log path shown to fit, and it comes back whole; 516 gives
// ValueTooLong in the case above.
TEST(OverflowLimitTest, LogPathOf515Fits)
{
    runState() = RunState();
    runState().optionText = L"/s /l=" + std::wstring(515, L'a');
    EXPECT_EQ(parseCommandLine(), ParseResult::Ok);
    EXPECT_EQ(logState().userLogPath.size(), 515u);
}

}  // namespace
}  // namespace pakbin
