/*
 * Tests how message texts are looked up and formatted: the language picked from the locale
 * variables, insert strings placed into stored texts, stored line ends stripped, absent entries
 * reported as zero with empty text, and system error texts trimmed at the end. LanguageScope
 * clears LC_ALL, LC_MESSAGES and LANG, sets LANG alone, and puts the caller's values back when it
 * goes out of scope, so one test's locale never reaches the next. A parameterised suite pairs each
 * LANG value with the language number and update-complete text it must produce.
 */
#include "pakbin/message_text.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "testing/case_name.h"

namespace pakbin {
namespace {

// The message language follows the locale variables; each test sets LANG
// alone and restores the caller's environment afterwards.
class LanguageScope {
public:
    explicit LanguageScope(const char* lang)
    {
        // All three are cleared, not just LANG, because under the usual POSIX precedence a
        // leftover LC_ALL or LC_MESSAGES would override the LANG set below.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            // Only variables that were actually set are saved, so the destructor recreates exactly
            // those and leaves the others unset.
            if (const char* value = std::getenv(name)) {
                saved_.emplace_back(name, value);
            }
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LanguageScope()
    {
        // LANG is removed first because the constructor set it; a LANG the caller had of its own
        // comes back through the loop below.
        unsetenv("LANG");
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

private:
    // Name and value pairs captured before clearing; empty when none of the three variables was
    // set, in which case nothing is restored.
    std::vector<std::pair<std::string, std::string>> saved_;
};

// A rule of 73 equals signs, which both the English update-complete text and the run header
// contain.
const std::wstring kRule73(73, L'=');

struct LanguageCase {
    const char* lang;
    uint16_t language;
    std::wstring updateComplete;
};

// Gives each parameter its LANG value as its printed name in test output.
void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << c.lang;
}

class MessageLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(MessageLanguageTest, UpdateCompleteFollowsTheSystemLanguage)
{
    LanguageScope scope(GetParam().lang);
    EXPECT_EQ(messageLanguage(), GetParam().language);
    std::wstring text;
    // A return of 1 marks a found entry; the single insert becomes the return code that every
    // language's expected text ends with.
    ASSERT_EQ(loadMessageText(msg::kUpdateComplete, text, {L"3010"}), 1);
    EXPECT_EQ(text, GetParam().updateComplete);
}

// Only the US English text carries the rule and the extra Update Complete line; the other carried
// languages expect one line. The Russian case shows that an uncarried LANG reports 1033 and yields
// the English text.
INSTANTIATE_TEST_SUITE_P(
    Languages, MessageLanguageTest,
    ::testing::Values(
        LanguageCase{"en_US.UTF-8", 1033,
                     L">>>> " + kRule73 +
                         L"\r\n>>>> Update Complete\r\nUpdate program Return code = 3010"},
        LanguageCase{"de_DE.UTF-8", 1031, L">>>> Update program Return code = 3010"},
        LanguageCase{"es_ES.UTF-8", 3082, L">>>> Update program Return code = 3010"},
        LanguageCase{"fr_FR.UTF-8", 1036, L">>>> Update program Return code = 3010"},
        LanguageCase{"ja_JP.UTF-8", 1041, L">>>> Update program Return code = 3010"},
        LanguageCase{"zh_CN.UTF-8", 2052, L">>>> Update program Return code = 3010"},
        // Russian (1049) is not carried: the US English texts stand in.
        LanguageCase{"ru_RU.UTF-8", 1033,
                     L">>>> " + kRule73 +
                         L"\r\n>>>> Update Complete\r\nUpdate program Return code = 3010"}),
    test_support::NamedBy<&LanguageCase::lang>());

TEST(LoadMessageTextTest, StoredLineEndIsRemoved)
{
    LanguageScope scope("C");
    std::wstring text;
    // The stored text ends in a line end, and the expected value shows that loadMessageText strips
    // it.
    ASSERT_EQ(loadMessageText(msg::kFinish, text), 1);
    EXPECT_EQ(text, L"Finish");
}

TEST(LoadMessageTextTest, RunHeaderHasSevenLines)
{
    LanguageScope scope("C");
    std::wstring text;
    // The two inserts fill the command and date slots; the expected text puts blank lines between
    // them and ends with the 73-character rule.
    ASSERT_EQ(loadMessageText(msg::kRunHeader, text, {L"/opt/Pkg /s", L"2026-12-14 09:00:00"}), 1);
    EXPECT_EQ(text,
              L"===============> Vantor Driver Package application started <===============\r\n"
              L"\r\n"
              L"Command:\t/opt/Pkg /s\r\n"
              L"\r\n"
              L"Date:\t\t2026-12-14 09:00:00\r\n"
              L"\r\n" +
                  kRule73);
}

TEST(LoadMessageTextTest, MissingEntryGivesZeroAndEmptyText)
{
    // Seeded with old text to show that a failed lookup empties the output instead of leaving it
    // as it was.
    std::wstring text = L"stale";
    // No LanguageScope here: the absent id is expected to fail whatever the locale.
    EXPECT_EQ(loadMessageText(0xd, text), 0);
    EXPECT_EQ(text, L"");
}

TEST(LoadMessageTextTest, TextsThatCallersRelyOn)
{
    LanguageScope scope("C");
    struct Case {
        uint32_t id;
        std::initializer_list<std::wstring> inserts;
        std::wstring expected;
    };
    const Case cases[] = {
        {msg::kCreatingTempFolder,
         {L"/tmp/zop1A2B_tmp"},
         L"Creating temp folder:  /tmp/zop1A2B_tmp"},
        {msg::kExitUnknown, {L"-1"}, L"Exit code = -1 (Unknown error)"},
        {msg::kLaunching,
         {L"/tmp/x/Setup", L"/s"},
         L">>>> Launching update program: /tmp/x/Setup /s"},
        {msg::kPackageChanged,
         {},
         L"This package has been changed since its release from Vantor. You cannot use this "
         L"package to perform update tasks."},
        {msg::kExtract, {}, L"Extract..."},
        {msg::kErrorCaption, {}, L"Error"},
    };
    for (const Case& c : cases) {
        // The id is streamed in hex on failure so a mismatch can be traced to its case.
        EXPECT_EQ(messageText(c.id, c.inserts), c.expected) << std::hex << c.id;
    }
}

TEST(LoadMessageTextTest, UsageTextOfMessageTable)
{
    LanguageScope scope("C");
    std::wstring text = messageText(msg::kUsage);
    // Only the first 40 characters and one later passage are compared, so the rest of the usage
    // text can change without breaking this test.
    EXPECT_EQ(text.substr(0, 40), L"Usage: <package name> [options...]\r\n\r\nOp");
    EXPECT_NE(text.find(L"/i or -i\t\t: Fresh install when no previous version is found\r\n\r\n"
                        L"* Every option above but help needs /s or /silent"),
              std::wstring::npos);
}

// Texts as a system gives them whose texts end in a line end, as Windows'
// all do; the C library's never do.
std::optional<std::wstring> textsWithLineEnds(uint32_t code)
{
    // Code 2 has leading, inner and trailing white space; code 3 is white space alone; every other
    // code has no text.
    switch (code) {
    case 2:
        return L"  The system cannot\tfind the file specified. \r\n\t ";
    case 3:
        return L" \r\n";
    default:
        return std::nullopt;
    }
}

TEST(SystemErrorTextTest, KnownCodeLosesTrailingWhiteSpaceOnly)
{
    std::wstring text;
    // With no text source given, code 2 yields the C library's wording.
    ASSERT_TRUE(systemErrorText(2, text));
    EXPECT_EQ(text, L"No such file or directory");

    struct Case {
        uint32_t code;
        std::wstring expected;
    };
    for (const Case& c :
         {Case{2, L"  The system cannot\tfind the file specified."}, Case{3, L""}}) {
        SCOPED_TRACE(c.code);
        // Reset each round, so an empty expected result proves the text was overwritten and not
        // left over from the previous case.
        text = L"before";
        ASSERT_TRUE(systemErrorText(c.code, text, textsWithLineEnds));
        // Leading blanks and the inner tab survive; only the trailing space, line end and tab go,
        // and an all-blank text becomes empty.
        EXPECT_EQ(text, c.expected);
    }
}

TEST(SystemErrorTextTest, UnknownCodeLeavesTextAlone)
{
    std::wstring text = L"before";
    // The call must return false and leave the output untouched.
    EXPECT_FALSE(systemErrorText(99999, text));
    EXPECT_EQ(text, L"before");
}

}  // namespace
}  // namespace pakbin
