/*
 * Tests the log-file helpers against global run and log state, reset before each test. It checks
 * how line ends are normalized, what bytes Unicode and ANSI logs hold after entries are written,
 * that a disabled log is never created, and where oversized ANSI entries and empty paths fail. It
 * also checks the shape of the timestamp.
 */
#include "pakbin/log_files.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "pakbin/run_state.h"
#include "support/utf16le.h"
#include "testing/case_name.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::readBytes;
using test_support::TempFolder;
using testing::utf16le;

struct NormalizeCase {
    const char* name;
    std::wstring input;
    std::wstring expected;
};

// Lets gtest print a failing case by its name rather than by its wide-string fields.
void PrintTo(const NormalizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class NormalizeLineEndsTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeLineEndsTest, Normalizes)
{
    EXPECT_EQ(normalizeLineEnds(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeLineEndsTest,
    ::testing::Values(NormalizeCase{"LfBecomesCrLf", L"a\nb", L"a\r\nb"},
                      NormalizeCase{"TwoLfsBecomeOneCrLf", L"a\n\nb", L"a\r\nb"},
                      NormalizeCase{"CrLfStays", L"a\r\nb", L"a\r\nb"},
                      NormalizeCase{"TrailingLfStays", L"a\n", L"a\n"},
                      NormalizeCase{"LoneLfStays", L"\n", L"\n"},
                      NormalizeCase{"ThreeLfsBecomeTwoCrLfs", L"a\n\n\nb", L"a\r\n\r\nb"},
                      NormalizeCase{"Empty", L"", L""}),
    test_support::NamedBy<&NormalizeCase::name>());

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both states are globals, so resetting them keeps flags and paths set by earlier tests
        // from leaking in.
        runState() = RunState();
        logState() = LogState();
    }
    TempFolder temp_;
};

TEST_F(LogFileTest, UnicodeEntryBytes)
{
    std::wstring path = (temp_ / "u.log").wstring();
    ASSERT_EQ(createLogFile(path), 1);
    ASSERT_EQ(writeLogEntry(L"a\n\nb", path, true), 1);
    // The file opens with the FF FE mark, then the normalized "a\r\nb", then the entry's CR LF CR
    // LF end.
    EXPECT_EQ(readBytes(temp_ / "u.log"),
              std::string("\xFF\xFE", 2) + utf16le("a\r\nb") + utf16le("\r\n\r\n"));
}

TEST_F(LogFileTest, DisabledLogReceivesNothingAndSucceeds)
{
    std::wstring path = (temp_ / "off.log").wstring();
    EXPECT_EQ(writeLogEntry(L"text", path, false), 1);
    EXPECT_FALSE(fs::exists(temp_ / "off.log"));
}

TEST_F(LogFileTest, AnsiLogWritesTextModeLineEnds)
{
    LogState& logs = logState();
    logs.userLogPath = (temp_ / "a.log").wstring();
    ASSERT_EQ(createAnsiLogFile(logs.userLogPath), 1);
    logs.ansiLogOn = true;
    writeUserLog(L"one");
    writeUserLog(L"x\r\ny");
    // A character above U+00FF ends the ANSI text there.
    writeUserLog(L"caf\u00E9 \u20AC tail");
    // The ANSI file gets CR LF for each LF it is given, so "x\r\ny" becomes "x\r\r\ny". The euro
    // sign cuts "café € tail" to "caf\xE9 ".
    EXPECT_EQ(readBytes(temp_ / "a.log"), "one\r\n\r\nx\r\r\ny\r\n\r\ncaf\xE9 \r\n\r\n");
}

TEST_F(LogFileTest, AnsiEntryThatDoesNotFitIsDropped)
{
    LogState& logs = logState();
    logs.userLogPath = (temp_ / "a.log").wstring();
    ASSERT_EQ(createAnsiLogFile(logs.userLogPath), 1);
    logs.ansiLogOn = true;
    EXPECT_EQ(writeAnsiLog(std::string(1022, 'x')), 0);
    EXPECT_EQ(writeAnsiLog(std::string(1021, 'x')), 1);
    // 1021 characters plus the four-byte entry end give 1025 bytes, so the refused 1022-character
    // entry left nothing behind.
    EXPECT_EQ(readBytes(temp_ / "a.log").size(), 1021u + 4u);
}

TEST_F(LogFileTest, UnicodeUserLogKeepsCharactersAboveLatin1)
{
    LogState& logs = logState();
    logs.userLogPath = (temp_ / "u.log").wstring();
    ASSERT_EQ(createLogFile(logs.userLogPath), 1);
    logs.unicodeLogOn = true;
    writeUserLog(L"\u20AC");
    // U+20AC stored little-endian is AC 20.
    EXPECT_EQ(readBytes(temp_ / "u.log"), std::string("\xFF\xFE\xAC\x20", 4) + utf16le("\r\n\r\n"));
}

TEST_F(LogFileTest, TimestampShape)
{
    std::optional<std::wstring> time = timestamp();
    ASSERT_TRUE(time);
    // A 19-character "YYYY-MM-DD HH:MM:SS" shape puts '-' at 4, ' ' at 10 and ':' at 13.
    ASSERT_EQ(time->size(), 19u);
    EXPECT_EQ((*time)[4], L'-');
    EXPECT_EQ((*time)[10], L' ');
    EXPECT_EQ((*time)[13], L':');
}

TEST_F(LogFileTest, EmptyPathFailsEveryFileOperation)
{
    EXPECT_EQ(createLogFile(L""), 0);
    EXPECT_EQ(createAnsiLogFile(L""), 0);
    EXPECT_EQ(appendToFile(L"", "x"), 0);
    EXPECT_EQ(appendAnsiText(L"", "x"), 0);
}

}  // namespace
}  // namespace pakbin
