/*
 * Checks cProtocolEntityNav, which walks an entity's struct rows field by field and calls virtual
 * hooks for values, offsets, bit order, arrays and structs. RecordingWalker implements the hooks
 * over plain members: values come from a map, each field moves the offset on by its size, and
 * every field and event is logged as text, so a whole walk can be stated as a list of strings. The
 * parameterized Walk cases cover modifiers and paddings. WalkTables covers entity-level outcomes,
 * names and the element limit, and the last tests run cProtocolEntityFieldEnumerator on library
 * and small tables.
 */
#include "core/protocol_entity_nav.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/core_database.h"
#include "core/protocol_entity_field_enumerator.h"
#include "core/tests/table_database.h"
#include "platform/text_encoding.h"

namespace core {
namespace {

// A walker whose fields take their size in bits and whose values come from
// the test: it records each field as "name#index@offset" and every hook.
class RecordingWalker : public cProtocolEntityNav {
public:
    using cProtocolEntityNav::cProtocolEntityNav;

    // A false return tells the walk the field has no value. An optional that depends on it then
    // counts as absent, while a padding measured by it fails.
    bool GetFieldValue(uint32_t fieldID, int64_t& value) override
    {
        const auto found = values.find(fieldID);
        if (found == values.end()) {
            return false;
        }
        value = found->second;
        return true;
    }
    bool ContinueNavigation() override { return continueNavigation; }
    // Logs name#elementIndex@offset, adding /size for sizes other than 8 and 16 bits. It then
    // moves the offset past the field, which is what places the next one.
    bool ProcessField(const sPDBField* field, const std::wstring& name,
                      int64_t elementIndex) override
    {
        fields.push_back(
            platform::toUtf8(name) + "#" + std::to_string(elementIndex) + "@" +
            std::to_string(offset) +
            (field->size != 8 && field->size != 16 ? "/" + std::to_string(field->size) : ""));
        offset += field->size;
        return true;
    }
    void EnterArray(const sPDBFragment& /*fragment*/, int64_t count) override
    {
        events.push_back("array " + std::to_string(count));
    }
    void ExitArray(const sPDBFragment& /*fragment*/, int64_t /*count*/) override
    {
        events.push_back("end array");
    }
    // The entity itself enters as a struct named after the entity, with index -1.
    void EnterStruct(const std::wstring& name, int64_t index) override
    {
        events.push_back("struct " + platform::toUtf8(name) + " " + std::to_string(index));
    }
    uint32_t GetOffset() const override { return offset; }
    bool SetOffset(uint32_t to) override
    {
        offset = to;
        return true;
    }
    bool GetLSB() const override { return lsb; }
    // The request is logged even when refused, so the events show the attempt.
    bool SetLSB(bool to) override
    {
        events.push_back(to ? "lsb" : "msb");
        if (refuseOrder) {
            return false;
        }
        lsb = to;
        return true;
    }
    uint64_t GetElementLimit() const override { return limit; }

    // mbTrackNames belongs to the base; the other tests leave it as constructed, and names appear
    // there.
    void TrackNames(bool on) { mbTrackNames = on; }

    std::map<uint32_t, int64_t> values;
    std::vector<std::string> fields;
    std::vector<std::string> events;
    uint32_t offset = 0;
    bool lsb = true;
    bool refuseOrder = false;
    bool continueNavigation = true;
    // 1000 elements cover every case except those that ask for 4294967295.
    uint64_t limit = 1000;
};

// Field 1 "F" uint8, 2 "G" uint16, 3 "N" uint8, 4 "S" fixed ANSI of 64
// bits, 5 "U" fixed UCS-2 of 32 bits, 6 "W" uint16 of 13 bits, 7 "V" fixed
// UTF-8 of 64 bits. The entity E/Walk [12, 1, 1] is struct 100.
const char kFields[] = "1^\"F\"^8^0^2^0\n"
                       "2^\"G\"^16^0^4^0\n"
                       "3^\"N\"^8^0^2^0\n"
                       "4^\"S\"^64^0^9^0\n"
                       "5^\"U\"^32^0^10^0\n"
                       "6^\"W\"^13^0^4^0\n"
                       "7^\"V\"^64^0^15^0\n";

struct WalkCase {
    const char* name;
    std::string structs;  // empty: kFieldsThenCount
    std::map<uint32_t, int64_t> values;
    bool result;
    std::vector<std::string> fields;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c)
{
    return out << c.name;
}

// Struct rows: struct^sequence^type^value^name^offset^modifier^text.
std::string row(int structID, int sequence, int type, int value, const char* name = "",
                int offset = -1, int modifier = 0, const char* text = "")
{
    // Builds one struct row ending in a newline. The defaults give an unnamed field fragment with
    // offset -1, modifier 0 and empty text.
    return std::to_string(structID) + "^" + std::to_string(sequence) + "^" + std::to_string(type) +
           "^" + std::to_string(value) + "^\"" + name + "\"^" + std::to_string(offset) + "^" +
           std::to_string(modifier) + "^\"" + text + "\"\n";
}

// From kMin to kMax there are more elements than an int64 can count, so that range must fail.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Field F at bit 0 and N at bit 8. Cases without rows of their own use these, and most add rows
// after them at bit 16.
const std::string kFieldsThenCount = row(100, 0, 0, 1) + row(100, 1, 0, 3);

// Row types as the traces below bear out: fragment 0 is a field and 1 a struct, 2 pads to a bit
// and 5 to a byte, 3 and 4 pad by a field's value, and 6 switches to MSB first. Modifier 1 is a
// constant count and 2 a count from a field. 5 makes a fragment optional, 6 takes start and stop
// fields, and 7 a count expression. 8, 9 and 10 give a string length in bits, bytes or UCS-2
// characters.
const WalkCase kWalks[] = {
    {"fieldsInOrder", {}, {}, true, {"F#-1@0", "N#-1@8"}},
    {"namedArrayOfStructs",
     kFieldsThenCount + row(100, 2, 1, 101, "A", -1, 1, "2") + row(101, 0, 0, 1) +
         row(101, 1, 0, 2),
     {},
     true,
     {"F#-1@0", "N#-1@8", "A[0].F#-1@16", "A[0].G#-1@24", "A[1].F#-1@40", "A[1].G#-1@48"}},
    {"optionalWithoutItsValueIsAbsent",
     kFieldsThenCount + row(100, 2, 0, 2, "", -1, 5, "1 = 5"),
     {},
     true,
     {"F#-1@0", "N#-1@8"}},
    {"optionalWhoseConditionHolds",
     kFieldsThenCount + row(100, 2, 0, 2, "", -1, 5, "1 f= 3"),
     {{1, 5}, {3, 5}},
     true,
     {"F#-1@0", "N#-1@8", "G#-1@16"}},
    {"constantArrayOfNone",
     kFieldsThenCount + row(100, 2, 0, 2, "", 40, 1, "0"),
     {},
     true,
     {"F#-1@0", "N#-1@8"}},
    {"fieldCountedArrayOfNone",
     kFieldsThenCount + row(100, 2, 0, 2, "", 40, 2, "3"),
     {{3, 0}},
     true,
     {"F#-1@0", "N#-1@8"}},
    {"negativeCountFails",
     kFieldsThenCount + row(100, 2, 0, 2, "", -1, 2, "3"),
     {{3, -1}},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"startStopArrayNumbersItsElements",
     kFieldsThenCount + row(100, 2, 0, 2, "", -1, 6, "1 3"),
     {{1, 3}, {3, 5}},
     true,
     {"F#-1@0", "N#-1@8", "G[3]#0@16", "G[4]#1@32", "G[5]#2@48"}},
    {"stopBelowStartFails",
     kFieldsThenCount + row(100, 2, 0, 2, "", -1, 6, "1 3"),
     {{1, 3}, {3, 2}},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"rangeBeyondTheSignedNumbersFails",
     kFieldsThenCount + row(100, 2, 0, 2, "", -1, 6, "1 3"),
     {{1, kMin}, {3, kMax}},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"expressionCount",
     kFieldsThenCount + row(100, 2, 0, 1, "", -1, 7, "3 * 2"),
     {{3, 2}},
     true,
     {"F#-1@0", "N#-1@8", "F[0]#0@16", "F[1]#1@24", "F[2]#2@32", "F[3]#3@40"}},
    {"negativeExpressionFails",
     kFieldsThenCount + row(100, 2, 0, 1, "", -1, 7, "3 - 5"),
     {{3, 2}},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"stringOfLengthZeroIsSkipped",
     kFieldsThenCount + row(100, 2, 0, 4, "", -1, 9, "3") + row(100, 3, 0, 1),
     {{3, 0}},
     true,
     {"F#-1@0", "N#-1@8", "F#-1@16"}},
    {"twelveBitsOfEightBitCharactersFail",
     kFieldsThenCount + row(100, 2, 0, 4, "", -1, 8, "3"),
     {{3, 12}},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"threeUcs2CharactersAre48Bits",
     kFieldsThenCount + row(100, 2, 0, 5, "", -1, 10, "3"),
     {{3, 3}},
     true,
     {"F#-1@0", "N#-1@8", "U#-1@16/48"}},
    {"stringLengthIsCheckedBeforeItIsMultiplied",
     kFieldsThenCount + row(100, 2, 0, 4, "", -1, 9, "3"),
     {{3, int64_t{1} << 61}},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"stringOfFourGigabitsFails",
     kFieldsThenCount + row(100, 2, 0, 4, "", -1, 8, "3"),
     {{3, int64_t{1} << 32}},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"padBehindWhatTheStructReachedDoesNothing",
     row(100, 0, 0, 2) + row(100, 1, 0, 2) + row(100, 2, 0, 2) + row(100, 3, 2, 40) +
         row(100, 4, 0, 1),
     {},
     true,
     {"G#-1@0", "G#-1@16", "G#-1@32", "F#-1@48"}},
    {"padToByteAfterThirteenBits",
     row(100, 0, 0, 6) + row(100, 1, 5, 0) + row(100, 2, 0, 1),
     {},
     true,
     {"W#-1@0/13", "F#-1@16"}},
    {"paddingsAndOffsetsCountFromTheStructStart",
     row(100, 0, 0, 1) + row(100, 1, 1, 101) + row(101, 0, 0, 6) + row(101, 1, 5, 0) +
         row(101, 2, 0, 1) + row(101, 3, 2, 40) + row(101, 4, 0, 1, "", 48),
     {},
     true,
     {"F#-1@0", "W#-1@8/13", "F#-1@24", "F#-1@56"}},
    {"padByBytesWrapsAsTheLow32BitsOfTheProduct",
     kFieldsThenCount + row(100, 2, 4, 3) + row(100, 3, 0, 1),
     {{3, (int64_t{1} << 61) + 4}},
     true,
     {"F#-1@0", "N#-1@8", "F#-1@32"}},
    {"padByAFieldWithoutValueFails",
     kFieldsThenCount + row(100, 2, 3, 3) + row(100, 3, 0, 1),
     {},
     false,
     {"F#-1@0", "N#-1@8"}},
    {"emptyElementsCountTowardsTheLimit",
     kFieldsThenCount + row(100, 2, 1, 101, "A", -1, 1, "4294967295") +
         row(101, 0, 0, 1, "", -1, 5, "1 = 9"),
     {},
     false,
     {"F#-1@0", "N#-1@8"}},
};

class Walk : public ::testing::TestWithParam<WalkCase> {
protected:
    void SetUp() override
    {
        const WalkCase& c = GetParam();
        // An empty structs string selects kFieldsThenCount, so cases needing only F and N can
        // leave it out.
        const std::string structs = c.structs.empty() ? kFieldsThenCount : c.structs;
        ASSERT_TRUE(
            loadTables(database_, {kFields, structs, "12^\"1,1\"^\"E/Walk\"^100^-1\n", "", ""}));
    }

    cCoreDatabase database_;
};

// Start-stop '1 3' with F = 3 and N = 5 gives G[3] to G[5], indexed 0 to 2 and 16 bits apart, and
// '3 * 2' with N = 2 gives four F elements. Elements of the struct array A are named A[i].F with
// index -1, each element taking F and G, 24 bits. Three UCS-2 characters are 48 bits, logged as
// U/48. A length of 2^61 bytes is refused before multiplying by 8 could overflow.
TEST_P(Walk, VisitsTheFieldsOfTheLayout)
{
    RecordingWalker walker(database_);
    walker.values = GetParam().values;
    // In a nested struct starting at bit 8, W ends at 21. Paddings and offsets count from the
    // struct start: the byte pad reaches 16 (24 overall), F ends at 32, and the pad to bit 40
    // reaches 48, so offset 48 puts the last F at 56. For type 4, (2^61 + 4) times 8 keeps only
    // its low 32 bits, 32, and F lands at bit 32.
    EXPECT_EQ(walker.ProcessEntity({12, 1, 1}), GetParam().result);
    // A failing walk still logs the fields visited before the failure. 4294967295 elements of a
    // struct holding only an absent optional log nothing, yet fail because empty elements count
    // toward the limit of 1000.
    EXPECT_EQ(walker.fields, GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(Cases, Walk, ::testing::ValuesIn(kWalks),
                         [](const auto& test) { return std::string(test.param.name); });

class WalkTables : public ::testing::Test {
protected:
    void load(const std::string& structs)
    {
        ASSERT_TRUE(loadTables(database_, {kFields, structs,
                                           "12^\"1,1\"^\"E/Walk\"^100^-1\n"
                                           "12^\"1,2\"^\"E/Empty\"^-1^-1\n",
                                           "", ""}));
    }

    cCoreDatabase database_;
};

TEST_F(WalkTables, AnEntityWithoutFieldsAndAWalkNotToContinueSucceedAtOnce)
{
    load(kFieldsThenCount);
    RecordingWalker empty(database_);
    // Entity E/Empty names struct -1, so the walk succeeds without entering any struct.
    EXPECT_TRUE(empty.ProcessEntity({12, 1, 2}));
    EXPECT_TRUE(empty.fields.empty());
    EXPECT_TRUE(empty.events.empty());

    RecordingWalker stopped(database_);
    stopped.continueNavigation = false;
    // With ContinueNavigation false the walk visits no field and still reports success.
    EXPECT_TRUE(stopped.ProcessEntity({12, 1, 1}));
    EXPECT_TRUE(stopped.fields.empty());

    RecordingWalker unknown(database_);
    EXPECT_FALSE(unknown.ProcessEntity({12, 1, 3}));
}

TEST_F(WalkTables, SkippedArraysLeaveNoTrace)
{
    // Both arrays have count 0, one from the constant 0 and one from N = 0, so there are no array
    // events and no entry into struct 101. Their offsets 40 and 48 are never applied, and the
    // offset stays at 16, just past F and N.
    load(kFieldsThenCount + row(100, 2, 0, 2, "", 40, 1, "0") +
         row(100, 3, 1, 101, "", 48, 2, "3") + row(101, 0, 0, 1));
    RecordingWalker walker(database_);
    walker.values = {{3, 0}};
    EXPECT_TRUE(walker.ProcessEntity({12, 1, 1}));
    EXPECT_EQ(walker.events, (std::vector<std::string>{"struct E/Walk -1"}));
    EXPECT_EQ(walker.offset, 16u);
}

TEST_F(WalkTables, AStructSwitchingToMsbFirstEndsInTheOrderItStartedWith)
{
    // Struct 101, named In, starts with a type 6 row, so the walk switches to MSB first on entry
    // and logs its field as In.G. Leaving In switches back to LSB, so the outer F follows in the
    // original order.
    load(row(100, 0, 0, 1) + row(100, 1, 1, 101, "In") + row(100, 2, 0, 1) + row(101, 0, 6, 0) +
         row(101, 1, 0, 2));
    RecordingWalker walker(database_);
    EXPECT_TRUE(walker.ProcessEntity({12, 1, 1}));
    EXPECT_EQ(walker.events,
              (std::vector<std::string>{"struct E/Walk -1", "struct In -1", "msb", "lsb"}));
    EXPECT_TRUE(walker.lsb);
    EXPECT_EQ(walker.fields, (std::vector<std::string>{"F#-1@0", "In.G#-1@8", "F#-1@24"}));

    RecordingWalker refusing(database_);
    refusing.refuseOrder = true;
    // When SetLSB refuses, the walk fails on entering In, after F has been logged.
    EXPECT_FALSE(refusing.ProcessEntity({12, 1, 1}));
    EXPECT_EQ(refusing.fields, (std::vector<std::string>{"F#-1@0"}));
}

TEST_F(WalkTables, WithoutNameTrackingEveryNameIsEmpty)
{
    load(kFieldsThenCount + row(100, 2, 1, 101, "A", -1, 1, "2") + row(101, 0, 0, 1));
    RecordingWalker walker(database_);
    walker.TrackNames(false);
    EXPECT_TRUE(walker.ProcessEntity({12, 1, 1}));
    // With name tracking off every name is empty, array elements included, but offsets still
    // advance.
    EXPECT_EQ(walker.fields, (std::vector<std::string>{"#-1@0", "#-1@8", "#-1@16", "#-1@24"}));
}

TEST_F(WalkTables, FieldElementsCountTowardsTheLimit)
{
    // A count of 4294967295 F elements against limit 5: five fields are logged, then the walk
    // fails instead of going on.
    load(row(100, 0, 0, 1, "", -1, 1, "4294967295"));
    RecordingWalker walker(database_);
    walker.limit = 5;
    EXPECT_FALSE(walker.ProcessEntity({12, 1, 1}));
    EXPECT_EQ(walker.fields.size(), 5u);
}

TEST_F(WalkTables, NamesGoBetweenFullAndPartialByTheEntityName)
{
    load(kFieldsThenCount);
    RecordingWalker walker(database_);
    // Before a walk there is no entity name, so both conversions give an empty string.
    EXPECT_EQ(walker.GetFullName(L"F"), L"");
    EXPECT_EQ(walker.GetPartialName(L"E/Walk.F"), L"");
    ASSERT_TRUE(walker.ProcessEntity({12, 1, 1}));
    // GetFullName prefixes the entity name and a dot. GetPartialName strips that prefix, returns
    // the entity name unchanged and gives an empty string under another entity. The names need not
    // exist in the layout, since E/Walk has no A.
    EXPECT_EQ(walker.GetFullName(L"A[1].F"), L"E/Walk.A[1].F");
    EXPECT_EQ(walker.GetPartialName(L"E/Walk.A[1].F"), L"A[1].F");
    EXPECT_EQ(walker.GetPartialName(L"E/Walk"), L"E/Walk");
    EXPECT_EQ(walker.GetPartialName(L"E/Other.F"), L"");
}

TEST(FieldEnumerator, ListsTheFieldsAsIfEveryValueWereOne)
{
    cCoreDatabase database;
    ASSERT_TRUE(loadLibraryTables(database));
    // One ID is listed per field visited, in walk order: field 52067 first, then the three fields
    // of the nested struct.
    cProtocolEntityFieldEnumerator rfInfo(database, {20, 2, 17});
    EXPECT_TRUE(rfInfo.Enumerate());
    EXPECT_EQ(rfInfo.GetFieldIDs(), (std::vector<uint32_t>{52067, 52004, 52063, 52064}));

    cProtocolEntityFieldEnumerator enable(database, {18, 2, 17});
    EXPECT_TRUE(enable.Enumerate());
    EXPECT_EQ(enable.GetFieldIDs(), (std::vector<uint32_t>{52065}));
}

TEST_F(WalkTables, TheEnumeratorStopsOnceItHasWhatItWasAskedFor)
{
    load(row(100, 0, 0, 1, "", -1, 1, "4294967295") + row(100, 1, 0, 2));
    // With 1 as the third argument the walk lists field 1 twice, then stops and returns false;
    // field 2 is never reached.
    cProtocolEntityFieldEnumerator limited(database_, {12, 1, 1}, 1);
    EXPECT_FALSE(limited.Enumerate());
    EXPECT_EQ(limited.GetFieldIDs(), (std::vector<uint32_t>{1, 1}));
}

TEST_F(WalkTables, TheEnumeratorFailsOnAStringLengthInBits)
{
    load(kFieldsThenCount + row(100, 2, 0, 4, "", -1, 8, "3"));
    cProtocolEntityFieldEnumerator enumerator(database_, {12, 1, 1});
    // With each value taken as one, modifier 8 gives field 4 a length of 1 bit, which is refused,
    // so only 1 and 3 are listed. Modifier 9 gives 1 byte, which is accepted and adds 4.
    EXPECT_FALSE(enumerator.Enumerate());
    EXPECT_EQ(enumerator.GetFieldIDs(), (std::vector<uint32_t>{1, 3}));

    load(kFieldsThenCount + row(100, 2, 0, 4, "", -1, 9, "3"));
    cProtocolEntityFieldEnumerator inBytes(database_, {12, 1, 1});
    EXPECT_TRUE(inBytes.Enumerate());
    EXPECT_EQ(inBytes.GetFieldIDs(), (std::vector<uint32_t>{1, 3, 4}));
}

}  // namespace
}  // namespace core
