/*
 * Tests the message table format and its lookup. encodeMessageTable writes a little-endian count,
 * then for each entry its id, the UTF-8 byte length and the text, and decodeMessageTable rejects
 * any truncation, trailing byte or length beyond the data. expandMessage replaces the %-markers
 * listed in the case table. formatMessage finds the table for one language in a module image
 * written by the fixture, picks the entry by id and expands it with the inserts.
 */
#include "platform/message_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/resources.h"
#include "platform/tests/image_test_support.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

TEST(MessageTableTest, EncodesCountThenIdLengthAndUtf8Text)
{
    // U+00E9 takes two bytes in UTF-8, so the second length is 2, while "Finish\r\n" gives 8.
    const MessageTable table{{0x3, L"Finish\r\n"}, {0x4b, L"\u00e9"}};
    const std::string expected = "\x02\x00\x00\x00"
                                 "\x03\x00\x00\x00"
                                 "\x08\x00\x00\x00"
                                 "Finish\r\n"
                                 "\x4b\x00\x00\x00"
                                 "\x02\x00\x00\x00"
                                 "\xc3\xa9"s;
    EXPECT_EQ(encodeMessageTable(table), expected);
    EXPECT_EQ(decodeMessageTable(expected), table);
}

TEST(MessageTableTest, MalformedBytesAreRejected)
{
    const std::string good = encodeMessageTable({{1, L"one"}, {2, L"two"}});
    // Every proper prefix, the empty one included, must fail.
    for (size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(decodeMessageTable(good.substr(0, length))) << length;
    }
    EXPECT_FALSE(decodeMessageTable(good + "x"));
    // One entry whose length claims 0xffffffff bytes with none behind it.
    EXPECT_FALSE(decodeMessageTable("\x01\x00\x00\x00\x01\x00\x00\x00\xff\xff\xff\xff"s));
    // A zero count with nothing after it is the empty table, not an error.
    EXPECT_EQ(decodeMessageTable("\0\0\0\0"s), MessageTable{});
}

TEST(MessageTableTest, ExpandsMarkersLikeFormatMessage)
{
    struct Case {
        const char* name;
        std::wstring stored;
        std::vector<std::wstring> inserts;
        std::wstring expanded;
    };
    // Inserts are numbered from 1 with at most two digits read greedily, so "%123" with twelve
    // inserts gives insert 12 then "3"; a missing insert keeps its marker, inserted text is not
    // scanned again, %n gives "\r\n", %t a tab, %0 ends the text, and an unknown or trailing %
    // stays.
    const Case cases[] = {
        {"plain", L"Finish", {}, L"Finish"},
        {"storedLineEndKept", L"Finish\r\n", {}, L"Finish\r\n"},
        {"firstInsert",
         L"Exit code = %1 (Unknown error)",
         {L"7"},
         L"Exit code = 7 (Unknown error)"},
        {"twoInserts", L"%1 %2", {L"a", L"b"}, L"a b"},
        {"insertsInAnyOrder", L"%2-%1", {L"a", L"b"}, L"b-a"},
        {"insertUsedTwice", L"%1%1", {L"ab"}, L"abab"},
        {"missingInsertKeepsMarker", L"[%1] [%2]", {L"a"}, L"[a] [%2]"},
        {"noInsertsKeepsMarkers", L"%1 %2", {}, L"%1 %2"},
        {"insertTextNotExpandedAgain", L"%1", {L"%2%n"}, L"%2%n"},
        {"twoDigitInsert", L"%12", std::vector<std::wstring>(12, L"x"), L"x"},
        {"atMostTwoDigits", L"%123", std::vector<std::wstring>(12, L"x"), L"x3"},
        {"missingTwoDigitInsert", L"<%12>", {L"a"}, L"<%12>"},
        {"lineBreak", L"a%nb", {}, L"a\r\nb"},
        {"tab", L"a%tb", {}, L"a\tb"},
        {"percent", L"100%%", {}, L"100%"},
        {"percentBeforeDigit", L"%%1", {L"x"}, L"%1"},
        {"space", L"a% b", {}, L"a b"},
        {"dot", L"a%.", {}, L"a."},
        {"bang", L"a%!", {}, L"a!"},
        {"zeroEndsText", L"no end%0\r\n", {}, L"no end"},
        {"zeroEndsEarly", L"a%0b%1", {L"x"}, L"a"},
        {"unknownMarkerStays", L"%x%", {}, L"%x%"},
        {"loneTrailingPercent", L"50%", {}, L"50%"},
        {"empty", L"", {}, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expandMessage(c.stored, c.inserts), c.expanded) << c.name;
    }
}

class FormatMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        ResourceTable table;
        // The two languages get different 0x4b texts, so each result shows which table was used.
        table.set({resource_type::kMessageTable, kMessageTableName, 1033,
                   encodeMessageTable(
                       {{0x3, L"Finish\r\n"},
                        {0x4b, L">>>> Update Complete%nUpdate program Return code = %1\r\n"}})});
        table.set({resource_type::kMessageTable, kMessageTableName, 1031,
                   encodeMessageTable({{0x3, L"Finish\r\n"},
                                       {0x4b, L">>>> Update program Return code = %1\r\n"}})});
        // The image is written to a file because formatMessage reads it through the module path.
        test_support::writeBytes(folder_.child("image"), test_support::imageWithTable(table));
        module_.path = folder_.wideChild("image");
    }
    test_support::TempFolder folder_;
    Module module_;
};

TEST_F(FormatMessageTest, FetchesTheEntryOfTheLanguageWithInserts)
{
    EXPECT_EQ(formatMessage(module_, 0x4b, 1033, {L"0"}),
              L">>>> Update Complete\r\nUpdate program Return code = 0\r\n");
    EXPECT_EQ(formatMessage(module_, 0x4b, 1031, {L"3"}),
              L">>>> Update program Return code = 3\r\n");
    EXPECT_EQ(formatMessage(module_, 0x3, 1031, {}), L"Finish\r\n");
}

TEST_F(FormatMessageTest, MissingEntryOrLanguageGivesNothing)
{
    // An unknown id, a language with no table, and a missing module file all give nothing.
    EXPECT_FALSE(formatMessage(module_, 0x5, 1033, {}));
    EXPECT_FALSE(formatMessage(module_, 0x3, 1049, {}));
    EXPECT_FALSE(formatMessage(Module{folder_.wideChild("missing")}, 0x3, 1033, {}));
}

}  // namespace
}  // namespace platform
