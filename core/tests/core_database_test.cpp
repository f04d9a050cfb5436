/*
 * Tests cCoreDatabase loading its tables from this module's resources and from folders.
 * LibraryTables loads the library's own tables and checks that every resource type and every
 * rewritten file form dumps to the same text as the folder load. It also checks entity, fragment
 * and field look-ups and enumeration texts. BuiltTables writes small tables into a temporary
 * folder for each test. It then checks what the recording log receives for struct validation
 * (depth, budget, modifiers), duplicate names, missing enums and broken rows. Further BuiltTables
 * tests cover the modifier maps, reloads and which folder names load.
 */
#include "core/core_database.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/pdb_database_dump.h"
#include "core/tests/recording_status_log.h"
#include "platform/text_encoding.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace core {
namespace {

using test_support::TempFolder;
using Report = RecordingStatusLog::Report;
using Reports = std::vector<Report>;

// The table folder named by the build; its folder load is the reference that every other source
// and form is compared with.
const std::filesystem::path kLibraryTables = HUSHMOD_DATABASE_DIR;
const char* const kTableFiles[] = {"Field.txt", "Struct.txt", "Entity.txt", "Enum.txt",
                                   "EnumEntry.txt"};

// The same text as a table file may arrive: CR LF line ends, none after
// the last line, optionally UTF-16 behind a byte-order mark.
std::string crlfForm(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\n') {
            out += "\r\n";
        } else {
            out += ch;
        }
    }
    // Strips every trailing CR LF, so text that ends in a newline arrives without one.
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) {
        out.resize(out.size() - 2);
    }
    return out;
}

std::string utf16Form(const std::string& text, bool bigEndian)
{
    std::string units = platform::toUtf16Le(platform::fromUtf8(crlfForm(text)));
    if (bigEndian) {
        // Swapping each byte pair turns the little-endian units big-endian; the byte-order mark is
        // prepended afterwards in the matching order.
        for (size_t i = 0; i + 1 < units.size(); i += 2) {
            std::swap(units[i], units[i + 1]);
        }
    }
    return (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + units;
}

class LibraryTables : public ::testing::Test {
protected:
    // Every test reads the reports this log records; an empty list means a load without reports.
    void SetUp() override { database_.SetStatusLog(&log_); }

    RecordingStatusLog log_;
    cCoreDatabase database_;
};

TEST_F(LibraryTables, LoadCleanlyFromTheLibrarysResources)
{
    EXPECT_TRUE(database_.LoadFromResources(platform::thisModule(), L"ZEPDB"));
    EXPECT_TRUE(log_.reports.empty());
    EXPECT_EQ(database_.GetFields().size(), 7u);
    EXPECT_EQ(database_.GetFragments().size(), 9u);
    EXPECT_EQ(database_.GetEntities().size(), 5u);
    EXPECT_EQ(database_.GetEnums().size(), 3u);
    EXPECT_EQ(database_.GetEnumNames().size(), 3u);
}

TEST_F(LibraryTables, EveryFormAndSourceGivesTheSameDatabase)
{
    // The folder load is the reference; each resource type and each rewritten folder must dump to
    // the same text.
    ASSERT_TRUE(database_.LoadFromFolder(kLibraryTables.wstring()));
    const std::wstring expected = DumpDatabase(database_);

    for (const wchar_t* type : {L"ZEPDB", L"ZEPDB_LF", L"ZEPDB_UTF16LE", L"ZEPDB_UTF16BE"}) {
        SCOPED_TRACE(platform::toUtf8(type));
        cCoreDatabase fromResources;
        EXPECT_TRUE(fromResources.LoadFromResources(platform::thisModule(), type));
        EXPECT_EQ(DumpDatabase(fromResources), expected);
    }

    const struct {
        const char* name;
        // Captureless lambdas convert to the plain function pointer this table holds.
        std::string (*form)(const std::string&);
    } forms[] = {
        {"crlf", crlfForm},
        {"utf16le", [](const std::string& text) { return utf16Form(text, false); }},
        {"utf16be", [](const std::string& text) { return utf16Form(text, true); }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        TempFolder folder;
        ASSERT_TRUE(folder.ok());
        for (const char* file : kTableFiles) {
            // Each table file is rewritten in the form into a fresh temporary folder before
            // loading.
            test_support::writeBytes(folder / file,
                                     form.form(test_support::readBytes(kLibraryTables / file)));
        }
        cCoreDatabase fromFolder;
        EXPECT_TRUE(fromFolder.LoadFromFolder(folder.widePath()));
        EXPECT_EQ(DumpDatabase(fromFolder), expected);
    }
    EXPECT_TRUE(log_.reports.empty());
}

TEST_F(LibraryTables, AnswerTheLookUpsOfTheNoiseMitigation)
{
    ASSERT_TRUE(database_.LoadFromResources(platform::thisModule(), L"ZEPDB"));

    sPDBEntity status;
    ASSERT_TRUE(database_.FindEntity({14, 34, 1}, status));
    EXPECT_EQ(
        status,
        (sPDBEntity{
            14, {14, 34, 1}, 50030, -1, false, -1, L"PKT/Packet Service Status Report/Status"}));
    sPDBEntity rfInfo;
    ASSERT_TRUE(database_.FindEntity({20, 2, 17}, rfInfo));
    EXPECT_EQ(rfInfo.name, L"NET/Event Report/RF Info");
    EXPECT_EQ(rfInfo.structID, 50235);

    // A key one element short or one too long finds nothing, and the failed look-ups leave the
    // output entity unchanged.
    sPDBEntity untouched{1, {1, 2}, 3, 4, true, 5, L"untouched"};
    EXPECT_FALSE(database_.FindEntity({14, 34}, untouched));
    EXPECT_FALSE(database_.FindEntity({14, 34, 1, 0}, untouched));
    EXPECT_EQ(untouched.name, L"untouched");

    // Fragment 1 of struct 50235 carries a modifier value and no optional condition.
    const sPDBFragment* instances = database_.FindFragment(50235, 1);
    ASSERT_NE(instances, nullptr);
    ASSERT_NE(database_.FindModifierValue(*instances), nullptr);
    EXPECT_EQ(*database_.FindModifierValue(*instances), 52067u);
    EXPECT_EQ(database_.FindOptionalCondition(*instances), nullptr);
    ASSERT_NE(database_.FindField(52063), nullptr);
    EXPECT_EQ(database_.FindField(52063)->dataType, 50217u);
}

TEST_F(LibraryTables, EnumerationValuesReadAsTheirNamesOrNumbers)
{
    ASSERT_TRUE(database_.LoadFromResources(platform::thisModule(), L"ZEPDB"));
    const struct {
        uint32_t enumID;
        int32_t value;
        bool hex;
        std::wstring text;
    } cases[] = {
        {50003, 2, false, L"Connected"},   {50200, 0, true, L"None (No Service)"},
        {50217, 80, false, L"WCDMA 2100"}, {50217, 88, false, L"WCDMA 1700 (Japan)"},
        {50003, 255, true, L"0xFF"},       {50003, -1, false, L"-1"},
        {50003, -1, true, L"0xFFFFFFFF"},  {404, 7, false, L"7"},
    };
    // A known value reads as its entry's name even when hex is asked for. Otherwise the number is
    // printed, in hex as its 32-bit pattern, so -1 gives 0xFFFFFFFF. An unknown enum ID such as
    // 404 gives the plain number.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enumID << " " << c.value);
        EXPECT_EQ(database_.GetEnumValueText(c.enumID, c.value, c.hex), c.text);
    }
}

// Tables written into a folder of their own for one case.
class BuiltTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        database_.SetStatusLog(&log_);
        // Columns are separated by '^'. Field 5 names enum 404, which Enum.txt lacks, and the
        // entity with key {12, 1, 1} points to struct 100. Struct.txt is left to each test.
        write("Field.txt", "1^\"A\"^8^0^2^0\n"
                           "2^\"B\"^8^0^2^0\n"
                           "3^\"S\"^48^0^9^0\n"
                           "4^\"E\"^8^1^9^0\n"
                           "5^\"Lost\"^8^1^404^0\n");
        write("Enum.txt", "9^\"Nine\"^-1^0\n");
        write("EnumEntry.txt", "9^1^\"One\"\n");
        write("Entity.txt", "12^\"1,1\"^\"E/One\"^100^-1\n");
    }

    void write(const std::string& name, const std::string& text)
    {
        test_support::writeBytes(folder_ / name, text);
    }

    bool load() { return database_.LoadFromFolder(folder_.widePath()); }

    TempFolder folder_;
    RecordingStatusLog log_;
    cCoreDatabase database_;
};

struct StructCase {
    const char* name;
    const char* structRows;
    bool loads;
    // Expected reports in order, each a level with its text.
    Reports reports;
};

std::ostream& operator<<(std::ostream& out, const StructCase& c)
{
    return out << c.name;
}

class StructCheck : public BuiltTables, public ::testing::WithParamInterface<StructCase> {};

TEST_P(StructCheck, ReportsTheFirstFailingFragmentThenTheEntity)
{
    write("Struct.txt", GetParam().structRows);
    EXPECT_EQ(load(), GetParam().loads);
    EXPECT_EQ(log_.reports, GetParam().reports);
    sPDBEntity entity;
    ASSERT_TRUE(database_.FindEntity({12, 1, 1}, entity));
    // A struct that fails validation leaves its entity findable but with struct ID -1.
    EXPECT_EQ(entity.structID, GetParam().loads ? 100 : -1);
}

// Follows every failure of struct 100, after the report of its first failing fragment.
const Report kInvalidStruct{2, L"DB [Struct] Invalid struct, ID 100"};

// A modifier may name only a field read earlier, in this struct or in a struct nested before it.
// Gaps in sequence numbers pass, but sequence 0 is required. The f-operators report each unknown
// field operand on its own line. An enum field whose enum is missing only warns at level 1, once
// per fragment, and the load still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, StructCheck,
    ::testing::Values(
        StructCase{"earlierFieldCountsArray",
                   "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^2^\"1\"\n",
                   true,
                   {}},
        StructCase{
            "laterFieldCountsArray",
            "100^0^0^2^\"\"^-1^2^\"1\"\n100^1^0^1^\"\"^-1^0^\"\"\n",
            false,
            {{2, L"DB [Struct] Invalid modifier specifier, struct ID 100, ID 1"}, kInvalidStruct}},
        StructCase{"fieldOfAnEarlierNestedStruct",
                   "100^0^1^101^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^2^\"0x1\"\n"
                   "101^0^0^1^\"\"^-1^0^\"\"\n",
                   true,
                   {}},
        StructCase{
            "sequencesWithGaps", "100^0^0^1^\"\"^-1^0^\"\"\n100^7^0^2^\"\"^-1^2^\"1\"\n", true, {}},
        StructCase{"missingInitialFragment",
                   "100^1^0^1^\"\"^-1^0^\"\"\n",
                   false,
                   {{2, L"DB [Struct] Missing initial fragment, struct ID 100"}, kInvalidStruct}},
        StructCase{"missingNestedStruct",
                   "100^0^1^555^\"\"^-1^0^\"\"\n",
                   false,
                   {{2, L"DB [Struct] Missing initial fragment, struct ID 555"}, kInvalidStruct}},
        StructCase{"missingField",
                   "100^0^0^77^\"\"^-1^0^\"\"\n",
                   false,
                   {{2, L"DB [Struct] Invalid field, struct ID 100, ID 77"}, kInvalidStruct}},
        StructCase{
            "stringModifierOnANumber",
            "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^9^\"1\"\n",
            false,
            {{2, L"DB [Struct] Invalid string modifier, struct ID 100, ID 2"}, kInvalidStruct}},
        StructCase{"stringModifierOnAString",
                   "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^3^\"\"^-1^10^\"1\"\n",
                   true,
                   {}},
        StructCase{"padByAnUnknownField",
                   "100^0^4^2^\"\"^-1^0^\"\"\n",
                   false,
                   {{2, L"DB [Struct] Invalid pad, struct ID 100, field ID 2"}, kInvalidStruct}},
        StructCase{
            "rangeOfOneNumber",
            "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^6^\"1 x\"\n",
            false,
            {{2, L"DB [Struct] Invalid array specifier, struct ID 100, 1 x"}, kInvalidStruct}},
        StructCase{
            "rangeOfAnUnknownField",
            "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^6^\"1 2\"\n",
            false,
            {{2, L"DB [Struct] Invalid array specifier, struct ID 100, IDs 1 2"}, kInvalidStruct}},
        StructCase{"conditionThatDoesNotRead",
                   "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^5^\"1 == 1\"\n",
                   false,
                   {{2, L"DB [Struct] Invalid optional specifier, struct ID 100, 1 == 1"},
                    kInvalidStruct}},
        StructCase{"conditionOnTwoUnknownFields",
                   "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^5^\"7 f= 8\"\n",
                   false,
                   {{2, L"DB [Struct] Invalid optional specifier, struct ID 100, unknown field "
                        L"ID 7/7 f= 8"},
                    {2, L"DB [Struct] Invalid optional specifier, struct ID 100, unknown field "
                        L"ID 8/7 f= 8"},
                    kInvalidStruct}},
        StructCase{"expressionOnAnUnknownOperand",
                   "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^7^\"1 f+ 9\"\n",
                   false,
                   {{2, L"DB [Struct] Invalid array specifier, struct ID 100, unknown field ID "
                        L"9/1 f+ 9"},
                    kInvalidStruct}},
        StructCase{"enumFieldWithoutItsEnum",
                   "100^0^0^5^\"\"^-1^0^\"\"\n100^1^0^5^\"\"^-1^0^\"\"\n",
                   true,
                   {{1, L"DB [Field] Invalid enumeration ID, field ID 5, enum ID 404"},
                    {1, L"DB [Field] Invalid enumeration ID, field ID 5, enum ID 404"}}},
        StructCase{"structContainingItself",
                   "100^0^1^100^\"\"^-1^0^\"\"\n",
                   false,
                   {{2, L"DB [Struct] Max depth exceeded, possible loop, struct ID 100"},
                    kInvalidStruct}}),
    [](const ::testing::TestParamInfo<StructCase>& test) { return std::string(test.param.name); });

// Struct 1000 + i names struct 1000 + i + 1 `times` times; the last one
// holds field 1.
std::string chainOfStructs(int length, int times)
{
    std::string rows;
    for (int i = 0; i < length; ++i) {
        for (int k = 0; k < times; ++k) {
            rows += std::to_string(1000 + i) + "^" + std::to_string(k) + "^1^" +
                    std::to_string(1001 + i) + "^\"\"^-1^0^\"\"\n";
        }
    }
    // The last struct is 1000 + length, so a chain of length L spans L + 1 structs.
    rows += std::to_string(1000 + length) + "^0^0^1^\"\"^-1^0^\"\"\n";
    return rows;
}

TEST_F(BuiltTables, ThirtyTwoLevelsOfNestingPassAndThirtyThreeFail)
{
    write("Entity.txt", "12^\"1,1\"^\"E/Deep\"^1000^-1\n");
    // Length 31 gives structs 1000 to 1031, 32 levels; length 32 adds 1032 as the 33rd, which is
    // the one reported.
    write("Struct.txt", chainOfStructs(31, 1));
    EXPECT_TRUE(load());
    EXPECT_TRUE(log_.reports.empty());

    write("Struct.txt", chainOfStructs(32, 1));
    EXPECT_FALSE(load());
    EXPECT_EQ(log_.reports,
              (Reports{{2, L"DB [Struct] Max depth exceeded, possible loop, struct ID 1032"},
                       {2, L"DB [Struct] Invalid struct, ID 1000"}}));
}

TEST_F(BuiltTables, SharedStructsCannotStallTheLoad)
{
    // Each level names the next twice: checked naively, 2^30 walks.
    write("Entity.txt", "12^\"1,1\"^\"E/Shared\"^1000^-1\n12^\"1,2\"^\"E/Deep\"^1010^-1\n");
    // Thirty-one levels stay within the depth limit, so the budget is what stops the walk, and
    // both entities, at struct 1000 and 1010, are reported invalid.
    write("Struct.txt", chainOfStructs(30, 2));
    EXPECT_FALSE(load());
    ASSERT_EQ(log_.reports.size(), 4u);
    EXPECT_EQ(log_.reports[0].first, 2);
    EXPECT_EQ(
        log_.reports[0].second.rfind(L"DB [Struct] Validation budget exceeded, struct ID ", 0), 0u);
    EXPECT_EQ(log_.reports[1], (Report{2, L"DB [Struct] Invalid struct, ID 1000"}));
    EXPECT_EQ(log_.reports[3], (Report{2, L"DB [Struct] Invalid struct, ID 1010"}));

    // Forty levels fail by their depth before the budget matters.
    log_.reports.clear();
    write("Entity.txt", "12^\"1,1\"^\"E/Shared\"^1000^-1\n");
    // Only the first path's failure at 1032 is reported; no budget report follows.
    write("Struct.txt", chainOfStructs(40, 2));
    EXPECT_FALSE(load());
    EXPECT_EQ(log_.reports,
              (Reports{{2, L"DB [Struct] Max depth exceeded, possible loop, struct ID 1032"},
                       {2, L"DB [Struct] Invalid struct, ID 1000"}}));
}

TEST_F(BuiltTables, NamesAreUniqueEntitiesIgnoringAsciiCaseEnumsExactly)
{
    write("Struct.txt", "");
    // Rows 1,3 and 1,4 differ only in non-ASCII bytes and both stay, so three of the four entity
    // names remain.
    write("Entity.txt", "12^\"1,1\"^\"PKT/Status\"^-1\n"
                        "12^\"1,2\"^\"pkt/STATUS\"^-1\n"
                        "12^\"1,3\"^\"PKT/\xC3\xA9\"^-1\n"
                        "12^\"1,4\"^\"PKT/\xC3\x89\"^-1\n");
    // Mode and MODE stay apart and the second Mode is dropped. Empty, which has no entries, gets
    // no name and no report.
    write("Enum.txt", "1^\"Mode\"^-1^0\n2^\"MODE\"^-1^0\n3^\"Mode\"^-1^0\n4^\"Empty\"^-1^0\n");
    write("EnumEntry.txt", "1^0^\"A\"\n2^0^\"B\"\n3^0^\"C\"\n");
    EXPECT_FALSE(load());
    // Duplicates are reported under the later row's name, enums before entities, and the first row
    // keeps the name.
    EXPECT_EQ(log_.reports,
              (Reports{{2, L"DB [Enum] Duplicate enum (by name) detected 'Mode'"},
                       {2, L"DB [Entity] Duplicate protocol entity (by name) detected "
                           L"'pkt/STATUS'"}}));
    EXPECT_EQ(database_.GetEnumNames().size(), 2u);
    EXPECT_EQ(database_.GetEnumNames().at(L"Mode").enumID, 1u);
    EXPECT_EQ(database_.GetEntityNames().size(), 3u);
    // Entity names are keyed in lower case.
    EXPECT_EQ(database_.GetEntityNames().at(L"pkt/status"), (sPDBEntityKey{12, 1, 1}));
}

TEST_F(BuiltTables, EntriesOfAMissingEnumFailTheLoad)
{
    write("Struct.txt", "100^0^0^1^\"\"^-1^0^\"\"\n");
    write("EnumEntry.txt", "9^1^\"One\"\n8^1^\"Orphan\"\n");
    EXPECT_FALSE(load());
    EXPECT_EQ(log_.reports, (Reports{{2, L"DB [Enum] Missing enum ID detected 8"}}));
}

TEST_F(BuiltTables, AFailedTableDoesNotStopTheLaterSteps)
{
    write("Field.txt", "1^\"A\"^8^0^2^0\nbroken\n");
    write("Struct.txt", "100^0^0^1^\"\"^-1^0^\"\"\n100^1^0^2^\"\"^-1^0^\"\"\n");
    EXPECT_FALSE(load());
    EXPECT_EQ(log_.reports, (Reports{{2, L"DB [Field] Parsing error, line 1 (broken)"},
                                     {2, L"DB [Struct] Invalid field, struct ID 100, ID 2"},
                                     kInvalidStruct}));
    // The struct and entity tables still load after the field table failed.
    EXPECT_EQ(database_.GetFragments().size(), 2u);
    EXPECT_EQ(database_.GetEntityNames().size(), 1u);
}

TEST_F(BuiltTables, ModifierMapsHoldEveryParsedModifier)
{
    // Type 1 gives a value, with 0x10 read as 16. Type 5 gives a condition (an upper-case F
    // parses), 6 a range and 7 an expression. The text of type 3 lands in no map. No entity names
    // struct 200, so its text that is not a condition is neither reported nor stored.
    write("Struct.txt", "100^0^0^1^\"\"^-1^1^\"0x10\"\n"
                        "100^1^0^2^\"\"^-1^0^\"\"\n"
                        "100^2^0^2^\"\"^-1^5^\"1 F!= 2\"\n"
                        "100^3^0^2^\"\"^-1^6^\"1 2\"\n"
                        "100^4^0^2^\"\"^-1^7^\"1 max 3\"\n"
                        "100^5^0^2^\"\"^-1^3^\"ignored\"\n"
                        "200^0^0^2^\"\"^-1^5^\"not a condition\"\n");
    EXPECT_TRUE(load());
    EXPECT_TRUE(log_.reports.empty());
    EXPECT_EQ(database_.GetModifierValues(),
              (std::map<sPDBFragmentKey, uint32_t>{{{100, 0}, 16}}));
    EXPECT_EQ(database_.GetOptionalConditions(),
              (std::map<sPDBFragmentKey, sPDBCondition>{{{100, 2}, {1, 3, 2, true}}}));
    EXPECT_EQ(database_.GetArrayRanges(),
              (std::map<sPDBFragmentKey, sPDBArrayRange>{{{100, 3}, {1, 2}}}));
    EXPECT_EQ(database_.GetArrayExpressions(),
              (std::map<sPDBFragmentKey, sPDBExpression>{{{100, 4}, {1, 6, 3, false}}}));
}

TEST_F(BuiltTables, ASecondLoadReplacesTheFirst)
{
    write("Struct.txt", "100^0^0^1^\"\"^-1^0^\"\"\n");
    ASSERT_TRUE(load());
    write("Entity.txt", "13^\"2,2\"^\"Other\"^-1\n");
    // The second load sees only the new Entity.txt; no entity of the first remains.
    ASSERT_TRUE(load());
    sPDBEntity entity;
    EXPECT_FALSE(database_.FindEntity({12, 1, 1}, entity));
    EXPECT_TRUE(database_.FindEntity({13, 2, 2}, entity));
    // Clear empties the name maps as well.
    database_.Clear();
    EXPECT_FALSE(database_.FindEntity({13, 2, 2}, entity));
    EXPECT_TRUE(database_.GetEnumNames().empty());
}

TEST_F(BuiltTables, OnlyAFolderOrAnEmptyNameLoads)
{
    write("Struct.txt", "100^0^0^1^\"\"^-1^0^\"\"\n");
    // Run from the tables' own folder, so that a load that fell back on the
    // current folder would find them.
    const struct {
        const char* name;
        std::wstring folder;
        bool loads;
    } cases[] = {
        {"theFolder", folder_.widePath(), true},
        {"emptyNameIsTheCurrentFolder", L"", true},
        {"missingFolder", folder_.wideChild("missing"), false},
        {"existingFile", folder_.wideChild("Field.txt"), false},
    };
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(database_.LoadFromFolder(c.folder), c.loads);
        // A failed load leaves nothing of the successful one before it: 0 entities and 0 fields.
        EXPECT_EQ(database_.GetEntities().size(), c.loads ? 1u : 0u);
        EXPECT_EQ(database_.GetFields().size(), c.loads ? 5u : 0u);
    }
    std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace core
