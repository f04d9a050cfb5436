/*
 * Checks the loaders that read a whole file or resource into a keyed table and report problems to
 * a status log. Each report holds a number and a message naming the table, the problem, the
 * zero-based line index and the line's text. Duplicate and out-of-range keys report 1 and the load
 * still succeeds, while parse errors and a bad file name report 2 and the load returns false. The
 * fixture writes each file into a temporary folder and records every report.
 */
#include "core/pdb_table_loading.h"

#include <gtest/gtest.h>

#include "core/tests/recording_status_log.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace core {
namespace {

using test_support::TempFolder;
using Reports = std::vector<RecordingStatusLog::Report>;

class TableLoading : public ::testing::Test {
protected:
    // Writes the bytes as given, without conversion, and returns the wide path the loaders take.
    std::wstring write(const std::string& name, const std::string& bytes)
    {
        test_support::writeBytes(folder_ / name, bytes);
        return folder_.wideChild(name);
    }

    TempFolder folder_;
    RecordingStatusLog log_;
};

TEST_F(TableLoading, LaterDuplicateWinsWithAWarningNamingItsLine)
{
    PDBEnumTable table;
    EXPECT_TRUE(LoadEnumTableFromFile(
        write("Enum.txt", "1^\"First\"^-1^0\r\n2^\"Other\"^-1^0\r\n1^\"Third\"^-1^0"), table,
        log_));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(1).name, L"Third");
    EXPECT_EQ(log_.reports, (Reports{{1, L"DB [Enum] Duplicate key, line 2 (1^\"Third\"^-1^0)"}}));
}

TEST_F(TableLoading, BadLinesFailTheTableButReadingGoesOn)
{
    PDBEnumEntryTable table;
    EXPECT_FALSE(LoadEnumEntryTableFromFile(
        write("EnumEntry.txt", "1^2^NoQuotes\n\n\n1^3^\"Three\"\n1^4\n"), table, log_));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at({1, 3}).name, L"Three");
    EXPECT_EQ(log_.reports, (Reports{{2, L"DB [Enum Entry] Parsing error, line 0 (1^2^NoQuotes)"},
                                     {2, L"DB [Enum Entry] Parsing error, line 4 (1^4)"}}));
}

TEST_F(TableLoading, KeysNoMessageCanCarryAreLeftOutWithAWarning)
{
    PDBEntityTable table;
    // The first key number must fit 65535 and the second 255. Rows past those limits are left out
    // while the table still loads, and a key of one number passes.
    EXPECT_TRUE(LoadEntityTableFromFile(write("Entity.txt", "13^\"65536,1\"^\"A\"^-1\n"
                                                            "13^\"34,256\"^\"B\"^-1\n"
                                                            "13^\"65535,255\"^\"C\"^-1\n"
                                                            "13^\"7\"^\"D\"^-1\n"),
                                        table, log_));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.count({13, 65535, 255}), 1u);
    EXPECT_EQ(table.count({13, 7}), 1u);
    EXPECT_EQ(log_.reports,
              (Reports{{1, L"DB [Entity] Key out of range, line 0 (13^\"65536,1\"^\"A\"^-1)"},
                       {1, L"DB [Entity] Key out of range, line 1 (13^\"34,256\"^\"B\"^-1)"}}));
}

TEST_F(TableLoading, UnreadableSourcesFailQuietlyButAMissingNameIsReported)
{
    PDBFieldTable fields;
    EXPECT_FALSE(LoadFieldTableFromFile(folder_.wideChild("missing.txt"), fields, log_));
    // A missing file, an empty file and an unknown resource type all fail without a report.
    EXPECT_FALSE(LoadFieldTableFromFile(write("Field.txt", ""), fields, log_));
    EXPECT_FALSE(LoadFieldTableFromResource(platform::thisModule(), L"NO_SUCH_TYPE", fields, log_));
    EXPECT_TRUE(log_.reports.empty());

    EXPECT_FALSE(LoadFieldTableFromFile(L"", fields, log_));
    EXPECT_EQ(log_.reports, (Reports{{2, L"DB [Field] Invalid file name"}}));
}

TEST_F(TableLoading, AByteOrderMarkAloneIsAnEmptyTable)
{
    PDBFragmentTable table;
    // The file holds only a UTF-16 little-endian byte order mark. That gives no lines, so the
    // table is empty and the load succeeds.
    EXPECT_TRUE(LoadStructTableFromFile(write("Struct.txt", "\xFF\xFE"), table, log_));
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(log_.reports.empty());
}

}  // namespace
}  // namespace core
