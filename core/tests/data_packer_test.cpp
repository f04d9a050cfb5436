/*
 * Packs value texts into bytes by the field and struct tables of an entity, and checks the bytes
 * and the highest bit offset that result. Packing::load fills a fresh set of tables, the entity
 * row ties the key [12, 1, 1], named "E/Pack", to struct 100, and pack() runs a cDataPacker over
 * that key. PackTable runs each row of kPacks through the same path. Later tests cover names,
 * counts, conditions, bit order, size limits, repeated packs and a derived packer whose overrides
 * the base Pack reaches.
 */
#include "core/data_packer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/core_database.h"
#include "core/tests/table_database.h"

namespace core {
namespace {

// Field rows as id^name^size in bits^kind^type^hex flag; the names echo the type each row uses,
// and field 15 and 16 take enumeration 9 from Packing::load by a kind of 1 and 2.
const char kFields[] = "1^\"A\"^8^0^2^0\n"
                       "2^\"B\"^8^0^2^0\n"
                       "3^\"C\"^8^0^2^0\n"
                       "4^\"Flag\"^8^0^0^0\n"
                       "5^\"Nib\"^4^0^1^0\n"
                       "6^\"S\"^32^0^9^0\n"
                       "7^\"U\"^0^0^12^0\n"
                       "8^\"T\"^0^0^11^0\n"
                       "9^\"I16\"^16^0^3^0\n"
                       "10^\"Fl\"^32^0^13^0\n"
                       "11^\"Db\"^64^0^14^0\n"
                       "12^\"V8\"^32^0^15^0\n"
                       "13^\"T8\"^0^0^16^0\n"
                       "14^\"N\"^8^0^2^0\n"
                       "15^\"E\"^8^1^9^0\n"
                       "16^\"SE\"^8^2^9^0\n"
                       "17^\"U16\"^16^0^4^0\n"
                       "18^\"I32\"^32^0^5^0\n"
                       "19^\"U32\"^32^0^6^0\n"
                       "20^\"I64\"^64^0^7^0\n"
                       "21^\"U64\"^64^0^8^0\n"
                       "22^\"UC\"^32^0^10^0\n"
                       "23^\"Nib2\"^4^0^1^0\n";

// Struct 100 made of the fields named, in order.
std::string structOf(const std::vector<int>& fieldIDs)
{
    // Each row is struct^sequence^0^field id^name^-1^0^"", that is a plain field with no name,
    // fixed offset or count.
    std::string rows;
    int sequence = 0;
    for (int id : fieldIDs) {
        rows +=
            "100^" + std::to_string(sequence++) + "^0^" + std::to_string(id) + "^\"\"^-1^0^\"\"\n";
    }
    return rows;
}

// One table-driven pack: the fields of struct 100, the text split into positional values, and the
// expected hex bytes with the highest bit offset.
struct PackCase {
    const char* name;
    std::vector<int> fields;
    const wchar_t* values;
    const char* bytes;  // nullptr: the pack fails
    uint32_t highest;
};

// Lets gtest print a failing case by its name rather than its bytes.
std::ostream& operator<<(std::ostream& out, const PackCase& c)
{
    return out << c.name;
}

// The highest offset is in bits, so a single four-bit field gives 4 and three bytes give 24.
const PackCase kPacks[] = {
    {"threeBytes", {1, 2, 3}, L"1 2 3", "01 02 03", 24},
    {"hexadecimalAndOctal", {1, 2, 3}, L"0x10 010 255", "10 08 FF", 24},
    {"leftOverValuesAreIgnored", {1}, L"1 2", "01", 8},
    {"boolAboveOneIsOne", {4}, L"5", "01", 8},
    {"int8InFourBitsMinusOne", {5}, L"-1", "0F", 4},
    {"int8InFourBitsEightKeepsItsLowBits", {5}, L"8", "08", 4},
    {"uint8Of256Fails", {1}, L"256", nullptr, 0},
    {"int8OfMinus129Fails", {5}, L"-129", nullptr, 0},
    {"numberThatIsNoNumberFails", {1}, L"1x", nullptr, 0},
    {"missingValueFails", {1, 2}, L"1", nullptr, 0},
    {"emptyNumberFails", {1}, L"\"\"", nullptr, 0},
    {"fixedAnsiPaddedWithZeros", {6}, L"AB", "41 42 00 00", 32},
    {"fixedAnsiFilledWithoutTerminator", {6}, L"ABCD", "41 42 43 44", 32},
    {"fixedAnsiTooLongFails", {6}, L"ABCDE", nullptr, 0},
    {"fixedUcs2", {22}, L"AB", "41 00 42 00", 32},
    {"terminatedUcs2", {7}, L"A", "41 00 00 00", 32},
    {"quotedTokenFillsOneString", {8, 1}, L"\"a b\" 9", "61 20 62 00 09", 40},
    {"emptyTerminatedAnsiIsItsZero", {8}, L"\"\"", "00", 8},
    {"unclosedQuoteGivesNoValues", {8}, L"\"a b", nullptr, 0},
    {"fixedUtf8", {12}, L"\u00E9", "C3 A9 00 00", 32},
    {"fixedUtf8TooLongFails", {12}, L"\u00E9\u00E9\u00E9", nullptr, 0},
    {"terminatedUtf8", {13}, L"\u00E9", "C3 A9 00", 24},
    {"int16", {9}, L"-2", "FE FF", 16},
    {"uint16", {17}, L"0x1234", "34 12", 16},
    {"int32", {18}, L"-1", "FF FF FF FF", 32},
    {"uint32", {19}, L"4294967295", "FF FF FF FF", 32},
    {"int64", {20}, L"-2", "FE FF FF FF FF FF FF FF", 64},
    {"uint64", {21}, L"18446744073709551615", "FF FF FF FF FF FF FF FF", 64},
    {"enumeration", {15}, L"1", "01", 8},
    {"signedEnumeration", {16}, L"-1", "FF", 8},
    {"float", {10}, L"1.5", "00 00 C0 3F", 32},
    {"floatThatIsNoWholeNumberFails", {10}, L"1,5", nullptr, 0},
    {"floatBeyondItsRangeFails", {10}, L"1e39", nullptr, 0},
    {"double", {11}, L"-0x1p0", "00 00 00 00 00 00 F0 BF", 64},
    {"doubleThatIsNoNumberFails", {11}, L"one", nullptr, 0},
    {"doubleBeyondItsRangeFails", {11}, L"1e400", nullptr, 0},
    {"doubleInfinityAsWritten", {11}, L"-inf", "00 00 00 00 00 00 F0 FF", 64},
};

class Packing : public ::testing::Test {
protected:
    // Reloads all tables, so a test may call it again with other structs or another entity type.
    void load(const std::string& structs, const std::string& entity = "12")
    {
        ASSERT_TRUE(
            loadTables(database_, {kFields, structs, entity + "^\"1,1\"^\"E/Pack\"^100^-1\n",
                                   "9^\"Nine\"^-1^0\n", "9^1^\"One\"\n"}));
    }

    // Gives the hex of the packed bytes, a space and "/" and the highest offset, or "fails";
    // comparing one string shows bytes and offset together.
    std::string pack(const PDBPackValues& values, uint32_t entityType = 12)
    {
        cDataPacker packer(database_, {entityType, 1, 1}, values);
        if (!packer.Pack()) {
            return "fails";
        }
        return hexOf(packer.GetPackedBytes()) + " /" + std::to_string(packer.GetHighestOffset());
    }

    cCoreDatabase database_;
};

class PackTable : public Packing, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackTable, WritesTheValuesOfTheTexts)
{
    const PackCase& c = GetParam();
    load(structOf(c.fields));
    // A nullptr in bytes turns the expectation into "fails".
    EXPECT_EQ(pack(SplitValueText(c.values)),
              c.bytes != nullptr ? hexOf(bytesOf(c.bytes)) + " /" + std::to_string(c.highest)
                                 : "fails");
}

// Names each instance after its case so a failure points at the row.
INSTANTIATE_TEST_SUITE_P(Cases, PackTable, ::testing::ValuesIn(kPacks),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Packing, ValuesByNameOrFullNameInAnyOrder)
{
    load(structOf({1, 2, 3}));
    // Each pair is value then name; a name may be the field's own or the entity name with the
    // field after a dot, and order does not matter.
    EXPECT_EQ(pack({{L"3", L"C"}, {L"1", L"E/Pack.A"}, {L"2", L"B"}}), "01 02 03 /24");
    // A named value switches positional values off.
    EXPECT_EQ(pack({{L"1", L"A"}, {L"2", L""}, {L"3", L"C"}}), "fails");
}

TEST_F(Packing, ArrayElementsAndNestedFieldsHaveDottedNames)
{
    // Struct 100 holds N, then Item, a struct 101 whose count is the value of field 14; struct 101
    // holds one A.
    load("100^0^0^14^\"\"^-1^0^\"\"\n"
         "100^1^1^101^\"Item\"^-1^2^\"14\"\n"
         "101^0^0^1^\"\"^-1^0^\"\"\n");
    // N = 2 gives two items, and the named values put 6 in Item[0].A and 7 in Item[1].A.
    EXPECT_EQ(pack({{L"2", L"N"}, {L"7", L"Item[1].A"}, {L"6", L"E/Pack.Item[0].A"}}),
              "02 06 07 /24");
}

TEST_F(Packing, APositionalValueTakesTheNameOfItsField)
{
    // Two fragments of one field share its name: the second finds the
    // value the first took.
    load(structOf({1, 1, 2}));
    // Field A twice then B: "5" goes to the first A, the second A finds 5 under A, and "6" goes on
    // to B.
    EXPECT_EQ(pack(SplitValueText(L"5 6")), "05 05 06 /24");
}

TEST_F(Packing, PackedValuesFeedCountsAndConditions)
{
    // N, then A as often as field 14 says, then B only when N equals 1.
    load("100^0^0^14^\"\"^-1^0^\"\"\n"
         "100^1^0^1^\"\"^-1^2^\"14\"\n"
         "100^2^0^2^\"\"^-1^5^\"14 = 1\"\n");
    // N = 3 takes three A's and skips B.
    EXPECT_EQ(pack(SplitValueText(L"3 7 8 9")), "03 07 08 09 /32");
    // N = 1 takes one A and then B.
    EXPECT_EQ(pack(SplitValueText(L"1 7 8")), "01 07 08 /24");
    // N = 0 takes no A and skips B, so the 8 is left over and ignored.
    EXPECT_EQ(pack(SplitValueText(L"0 8")), "00 /8");
}

// Entity type 6 allows 128 bytes: a constant count of 129 uint8 fields fails, 128 of them pack to
// 1024 bits.
TEST_F(Packing, TheEntityTypeLimitsTheSize)
{
    load("100^0^0^1^\"\"^-1^1^\"129\"\n", "6");
    std::wstring values;
    for (int i = 0; i < 129; ++i) {
        values += L"1 ";
    }
    EXPECT_EQ(pack(SplitValueText(values), 6), "fails");

    load("100^0^0^1^\"\"^-1^1^\"128\"\n", "6");
    cDataPacker packer(database_, {6, 1, 1}, SplitValueText(values));
    EXPECT_TRUE(packer.Pack());
    EXPECT_EQ(packer.GetHighestOffset(), 1024u);

    // Other entity types, and an empty key, get the 16640 byte limit.
    EXPECT_EQ(cDataPacker::GetSizeLimit({4, 1}), 255u);
    EXPECT_EQ(cDataPacker::GetSizeLimit({5, 1}), 4096u);
    EXPECT_EQ(cDataPacker::GetSizeLimit({6, 1}), 128u);
    EXPECT_EQ(cDataPacker::GetSizeLimit({18, 2, 17}), 16640u);
    EXPECT_EQ(cDataPacker::GetSizeLimit({}), 16640u);
}

TEST_F(Packing, PaddingsAndOffsetsLengthenTheValue)
{
    // A plain A, then a row whose third column is 2 with 24 in its id column; the pack is three
    // bytes, A and two zeros.
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "100^1^2^24^\"\"^-1^0^\"\"\n");
    EXPECT_EQ(pack(SplitValueText(L"1")), "01 00 00 /24");
    // The sixth column 12 puts A at bit 12, so 255 fills bits 12 to 19: the high nibble of byte
    // one and the low nibble of byte two, ending at 20.
    load("100^0^0^1^\"\"^12^0^\"\"\n");
    EXPECT_EQ(pack(SplitValueText(L"255")), "00 F0 0F /20");
}

TEST_F(Packing, MsbFirstStructsWriteTheirBitsFromTheTop)
{
    // Struct 101 starts with a row of third column 6 that turns the order to most significant
    // first, then holds two four-bit fields and a uint16.
    load("100^0^1^101^\"\"^-1^0^\"\"\n"
         "100^1^0^1^\"\"^-1^0^\"\"\n"
         "101^0^6^0^\"\"^-1^0^\"\"\n"
         "101^1^0^5^\"\"^-1^0^\"\"\n"
         "101^2^0^23^\"\"^-1^0^\"\"\n"
         "101^3^0^17^\"\"^-1^0^\"\"\n");
    // Nib 1 lands in the top nibble and Nib2 2 below it, giving 0x12, and 0x1234 comes out high
    // byte first, unlike the "34 12" of plain uint16.
    EXPECT_EQ(pack(SplitValueText(L"1 2 0x1234 3")), "12 12 34 03 /32");
}

TEST_F(Packing, ASecondPackAfterAFailedOneStartsAfresh)
{
    load(structOf({1, 2, 3}));
    // Two values for three fields: the pack fails after writing two bytes.
    cDataPacker packer(database_, {12, 1, 1}, SplitValueText(L"1 2"));
    EXPECT_FALSE(packer.Pack());
    EXPECT_EQ(hexOf(packer.GetPackedBytes()), "01 02");
    // Packing again gives the same two bytes and offset 16, not four bytes, so each pack starts
    // from nothing.
    EXPECT_FALSE(packer.Pack());
    EXPECT_EQ(hexOf(packer.GetPackedBytes()), "01 02");
    EXPECT_EQ(packer.GetHighestOffset(), 16u);

    cDataPacker once(database_, {12, 1, 1}, SplitValueText(L"1 2 3"));
    EXPECT_TRUE(once.Pack());
    EXPECT_TRUE(once.Pack());
    EXPECT_EQ(hexOf(once.GetPackedBytes()), "01 02 03");
}

// PackString and PackUTF8String can be called directly on a packer that was given no values.
TEST_F(Packing, StringsBeyondTheStagingAreaAreRefused)
{
    load(structOf({8}));
    cDataPacker packer(database_, {12, 1, 1}, {});
    // 16640 letters plus the zero need 16641 bytes, one above the staging area.
    EXPECT_FALSE(packer.PackString(1, 0, std::wstring(16640, L'a')));
    // A count of 2 to the 40th is refused, and width 3 is refused outright.
    EXPECT_FALSE(packer.PackString(2, uint64_t{1} << 40, L"a"));
    EXPECT_FALSE(packer.PackString(3, 1, L"a"));
    // A byte count of 0 is the terminated form, and 16641 bytes exceed the area.
    EXPECT_FALSE(packer.PackUTF8String(0, std::wstring(16640, L'a')));
    EXPECT_FALSE(packer.PackUTF8String(16641, L"a"));
    // No refused call moved the highest offset.
    EXPECT_EQ(packer.GetHighestOffset(), 0u);
    // 16639 letters and their zero fill the 16640 bytes exactly, ending at bit 133120.
    EXPECT_TRUE(packer.PackString(1, 0, std::wstring(16639, L'a')));
    EXPECT_EQ(packer.GetHighestOffset(), 16640u * 8);
}

// A packer of its own kind: a field it was given no value for takes one of
// its defaults, its fixed and terminated strings go out in capitals, and
// it notes the UTF-8 strings it writes.
class DefaultingPacker : public cDataPacker {
public:
    DefaultingPacker(cCoreDatabase& database, const PDBPackValues& values,
                     std::map<std::wstring, std::wstring> defaults)
        : cDataPacker(database, {12, 1, 1}, values), defaults_(std::move(defaults))
    {}

    // Counts calls, so a test can see the base is reached once through a base reference.
    bool Pack() override
    {
        ++packs;
        return cDataPacker::Pack();
    }
    // Falls back to the defaults only when the base finds no text; the key is the name the base
    // was asked for, such as "T".
    bool GetValueText(const sPDBField& field, const std::wstring& name, std::wstring& text) override
    {
        if (cDataPacker::GetValueText(field, name, text)) {
            return true;
        }
        const auto found = defaults_.find(name);
        if (found == defaults_.end()) {
            return false;
        }
        text = found->second;
        return true;
    }
    // Only ASCII a to z are raised; any other character passes unchanged.
    bool PackString(uint32_t width, uint64_t count, const std::wstring& text) override
    {
        std::wstring capitals = text;
        for (wchar_t& ch : capitals) {
            if (ch >= L'a' && ch <= L'z') {
                ch = static_cast<wchar_t>(ch - L'a' + L'A');
            }
        }
        return cDataPacker::PackString(width, count, capitals);
    }
    bool PackUTF8String(uint64_t byteCount, const std::wstring& text) override
    {
        utf8Texts.push_back(text);
        return cDataPacker::PackUTF8String(byteCount, text);
    }

    // Public so tests can read what the overrides saw.
    int packs = 0;
    std::vector<std::wstring> utf8Texts;

private:
    std::map<std::wstring, std::wstring> defaults_;
};

TEST_F(Packing, ADerivedPackerTakesPartThroughItsOverrides)
{
    // Fields A, T (terminated ANSI), T8 (terminated UTF-8) and B, with a value only for A.
    load(structOf({1, 8, 13, 2}));
    DefaultingPacker derived(database_, SplitValueText(L"9"),
                             {{L"T", L"ab"}, {L"T8", L"cd"}, {L"B", L"7"}});
    cDataPacker& packer = derived;
    ASSERT_TRUE(packer.Pack());
    EXPECT_EQ(derived.packs, 1);
    // A by position, the rest from the defaults; only the ANSI string in
    // capitals.
    EXPECT_EQ(hexOf(packer.GetPackedBytes()), "09 41 42 00 63 64 00 07");
    // T8 goes through PackUTF8String rather than PackString, which is why "cd" stays in lower case
    // and is the only text noted.
    EXPECT_EQ(derived.utf8Texts, std::vector<std::wstring>{L"cd"});
}

TEST(SplitValueText, GivesOneUnnamedValuePerToken)
{
    // Tokens are split on spaces, with runs of spaces giving no empty token; quotes group a token,
    // and a quoted empty token still gives an empty value; every value has an empty name.
    EXPECT_EQ(SplitValueText(L""), PDBPackValues{});
    EXPECT_EQ(SplitValueText(L"1  2"), (PDBPackValues{{L"1", L""}, {L"2", L""}}));
    EXPECT_EQ(SplitValueText(L"\"a b\" \"\""), (PDBPackValues{{L"a b", L""}, {L"", L""}}));
}

}  // namespace
}  // namespace core
