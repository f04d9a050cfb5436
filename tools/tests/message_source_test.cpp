/*
 * Tests parseMessageSource, which turns a text source of bracketed language lists and
 * TAB-separated entries into one message table per language id. The first test walks the accepted
 * syntax: comments, blank lines, hex and decimal ids, escapes, CR LF endings, and a language named
 * in two lists. The second checks each rejected form and its exact, line-numbered message. The
 * third parses the launcher's real messages.txt and checks that all six languages hold the same
 * ids and, except for 0x4b, the same texts.
 */
#include "tools/message_source.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/file_bytes.h"

namespace pakimage {
namespace {

TEST(MessageSourceTest, ReadsLanguageListsEntriesAndEscapes)
{
    // A line starting with # and a blank line are both skipped. [1033 1031] opens a section whose
    // entries go to every language it names. The later [1031] section adds 0x4b to 1031 alone, so
    // 1031 ends with three entries and 1033 with two.
    const std::string source = "# comment\n"
                               "\n"
                               "[1033 1031]\n"
                               "0x3\tFinish\n"
                               "26\tTab\\there, backslash \\\\ and %1%n kept\n"
                               "[1031]\r\n"
                               "0x4b\t>>>> German\r\n";
    std::string error;
    auto tables = parseMessageSource(source, error);
    ASSERT_TRUE(tables) << error;
    // The map is keyed by language, not by list, so two lists naming overlapping languages still
    // give two tables.
    ASSERT_EQ(tables->size(), 2u);
    const platform::MessageTable english{{0x3, L"Finish"},
                                         {26, L"Tab\there, backslash \\ and %1%n kept"}};
    EXPECT_EQ(tables->at(1033), english);
    EXPECT_EQ(tables->at(1031).at(0x4b), L">>>> German");
    EXPECT_EQ(tables->at(1031).size(), 3u);
}

TEST(MessageSourceTest, BadSourcesNameTheLine)
{
    // Each case carries a name for SCOPED_TRACE, a source, and the exact error it must produce.
    // Line numbers in messages count from 1.
    struct Case {
        const char* name;
        std::string source;
        std::string error;
    };
    // languageTooLarge shows that 70000, beyond 16 bits, is reported with the same message as a
    // word. unknownEscape and trailingBackslash show that \n and a lone final backslash are
    // refused alike. twice shows that 3 and 0x3 collide, so duplicates are found on the parsed
    // number and reported in hex.
    const Case cases[] = {
        {"entryBeforeLanguages", "0x3\tFinish\n",
         "line 1: an entry before the first language list"},
        {"noTab", "[1033]\n0x3 Finish\n", "line 2: an entry is an identifier, a TAB and its text"},
        {"badIdentifier", "[1033]\n0xZ\tx\n", "line 2: bad identifier '0xZ'"},
        {"badLanguage", "[1033 German]\n", "line 1: bad language 'German'"},
        {"languageTooLarge", "[70000]\n", "line 1: bad language '70000'"},
        {"emptyLanguageList", "[]\n", "line 1: a language list names at least one language"},
        {"unclosedList", "[1033\n", "line 1: a language list ends with ]"},
        {"unknownEscape", "[1033]\n3\ta\\nb\n", "line 2: only \\t and \\\\ are escapes"},
        {"trailingBackslash", "[1033]\n3\tab\\\n", "line 2: only \\t and \\\\ are escapes"},
        {"twice", "[1033]\n3\ta\n0x3\tb\n", "line 3: message 0x3 is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(parseMessageSource(c.source, error));
        EXPECT_EQ(error, c.error);
    }
}

// The launcher's own table: every language holds the same entries, texts
// as the launcher shows them.
TEST(MessageSourceTest, TheLauncherTableHoldsEveryMessageInSixLanguages)
{
    // The real source file the launcher's table is built from, read from the source tree.
    const std::string source =
        test_support::readBytes(PAK_SOURCE_DIR "/pakbin/resources/messages.txt");
    std::string error;
    auto tables = parseMessageSource(source, error);
    ASSERT_TRUE(tables) << error;
    // Every language must hold each of these ids, and its size must equal their count, so no table
    // has an entry missing or an extra one.
    const uint32_t ids[] = {0x3,  0x4,  0x5,  0x8,  0x9,  0xa,  0x14, 0x15, 0x19, 0x1a,
                            0x1d, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x26, 0x2b, 0x2c,
                            0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                            0x37, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x49,
                            0x4a, 0x4b, 0x4d, 0x4e, 0x4f, 0x50, 0x60, 0x61, 0x62};
    for (uint16_t language : {1033, 1031, 1036, 1041, 2052, 3082}) {
        SCOPED_TRACE(language);
        ASSERT_EQ(tables->count(language), 1u);
        const platform::MessageTable& table = tables->at(language);
        EXPECT_EQ(table.size(), std::size(ids));
        for (uint32_t id : ids) {
            EXPECT_EQ(table.count(id), 1u) << std::hex << id;
        }
        // Each table other than 1033 differs from it only in 0x4b, which is the shorter one-line
        // text. Every other entry must match the 1033 text exactly.
        if (language != 1033) {
            EXPECT_EQ(table.at(0x4b), L">>>> Update program Return code = %1");
            for (const auto& [id, text] : table) {
                if (id != 0x4b) {
                    EXPECT_EQ(text, tables->at(1033).at(id)) << std::hex << id;
                }
            }
        }
    }
    // Exactly six languages are present, so no stray list added a seventh.
    EXPECT_EQ(tables->size(), 6u);

    const platform::MessageTable& english = tables->at(1033);
    EXPECT_EQ(english.at(0x3), L"Finish");
    EXPECT_EQ(english.at(0x23), L"Creating temp folder:  %1");
    // Adjacent wide literals join into one string, so each expectation is a single entry's whole
    // text.
    EXPECT_EQ(english.at(0x2b), L"This package has been changed since its release from Vantor. You "
                                L"cannot use this package to "
                                L"perform update tasks.");
    // The tabs here come from \t escapes in the source, while %n and %1 are kept literally, as in
    // the first test.
    EXPECT_EQ(english.at(0x1a),
              L"===============> Vantor Driver Package application started <===============%n%n"
              L"Command:\t%1%n%nDate:\t\t%2%n%n"
              L"=========================================================================");
    EXPECT_EQ(english.at(0x4b),
              L">>>> =========================================================================%n"
              L">>>> Update Complete%nUpdate program Return code = %1");
    // The longest entry shows escapes and %n markers mixed across many source characters in one
    // line.
    EXPECT_EQ(english.at(0x26),
              L"Usage: <package name> [options...]%n%nOptions:%n%n"
              L"/?, /h or /help\t: Display command line usage help%n"
              L"/e=<path> or /extract=<path>\t: Extract files to specified path%n"
              L"/s or /silent\t: Execute the update package silently without user intervention%n"
              L"/f or /force\t: Allows an older version to replace a newer one%n"
              L"/c or /check\t: Checks whether the update applies to this system%n"
              L"/r or /reboot\t: Reboot if necessary after the update%n"
              L"/l=<file> or /log=<file>\t: Append log messages to specified ASCII file%n"
              L"/u=<file> or /ulog=<file>\t: Append log messages to specified Unicode file%n"
              L"/i or -i\t\t: Fresh install when no previous version is found%n%n"
              L"* Every option above but help needs /s or /silent");
}

}  // namespace
}  // namespace pakimage
