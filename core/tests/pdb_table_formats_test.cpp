/*
 * Checks the parsers that turn one caret-separated line of each table into a record, and the
 * writers that turn a record back into its canonical line. Parameterized cases pair a line with
 * whether ParseFieldRow, ParseFragmentRow or ParseEntityRow accepts it, and each case name doubles
 * as its gtest name. Other tests compare every member of a parsed record, including values from
 * optional trailing columns and their defaults. The round-trip test writes one record of each kind
 * and parses the line back to an equal record.
 */
#include "core/pdb_table_formats.h"

#include <gtest/gtest.h>

#include "core/pdb_row_text.h"

namespace core {
namespace {

// name must be a valid gtest name, since rowCaseName uses it as the test's suffix.
struct RowCase {
    const char* name;
    const wchar_t* line;
    bool valid;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const RowCase& c)
{
    return out << c.name;
}

std::string rowCaseName(const ::testing::TestParamInfo<RowCase>& test)
{
    return test.param.name;
}

class FieldRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(FieldRows, AreCheckedByKindAndDataType)
{
    sPDBField row;
    // Only the accept or refuse result is checked; the contents of row are left to the tests that
    // read columns.
    EXPECT_EQ(ParseFieldRow(GetParam().line, row), GetParam().valid);
}

// Field rows are ID, quoted name, size in bits, kind, data type, a 0 or 1 column and two optional
// columns. For kind 0 the size must suit the type: type 4 takes 16 bits but not 17, type 2 refuses
// 0, type 11 accepts 0, type 9 needs a multiple of 8 and type 10 a multiple of 16, and type 17 is
// refused. Kinds 1 and 2 take any number in the type column, even 4000000000, though kind 1
// refuses 33 bits, and kind 3 is refused. Names must be quoted, non-empty and comma-free; spaces
// may follow the closing quote but not precede the opening one.
INSTANTIATE_TEST_SUITE_P(
    Examples, FieldRows,
    ::testing::Values(
        RowCase{"uint16", L"50002^\"Transaction ID\"^16^0^4^0", true},
        RowCase{"uint16Of17Bits", L"50002^\"Transaction ID\"^17^0^4^0", false},
        RowCase{"uint8OfNoBits", L"50002^\"Transaction ID\"^0^0^2^0", false},
        RowCase{"terminatedStringOfNoBits", L"50002^\"Transaction ID\"^0^0^11^0", true},
        RowCase{"fixedAnsiOf12Bits", L"1^\"S\"^12^0^9^0", false},
        RowCase{"fixedAnsiOf48Bits", L"1^\"S\"^48^0^9^0", true},
        RowCase{"fixedUcs2Of24Bits", L"1^\"S\"^24^0^10^0", false},
        RowCase{"fixedUcs2Of32Bits", L"1^\"S\"^32^0^10^0", true},
        RowCase{"dataType17", L"1^\"S\"^8^0^17^0", false},
        RowCase{"enumOf33Bits", L"1^\"E\"^33^1^50002^0", false},
        RowCase{"enumOf8BitsAnyId", L"50117^\"Data Bearer Technology\"^8^1^50002^0", true},
        RowCase{"signedEnumOf32Bits", L"1^\"E\"^32^2^4000000000^0", true},
        RowCase{"kind3", L"1^\"E\"^8^3^2^0", false},
        RowCase{"hexUint64", L"51026^\"Timestamp\"^48^0^8^1", true},
        RowCase{"bothOptionalColumns", L"55001^\"Mask\"^32^0^6^1^-1^0", true},
        RowCase{"auxIdBelowMinusOne", L"55001^\"Mask\"^32^0^6^1^-2^0", false},
        RowCase{"nameWithComma", L"1^\"a,b\"^8^0^2^0", false},
        RowCase{"emptyName", L"1^\"\"^8^0^2^0", false},
        RowCase{"unquotedName", L"1^Name^8^0^2^0", false},
        RowCase{"nameWithTrailingSpaces", L"1^\"N\"  ^8^0^2^0", true},
        RowCase{"nameWithLeadingSpace", L"1^ \"N\"^8^0^2^0", false},
        RowCase{"fiveColumns", L"1^\"N\"^8^0^2", false},
        RowCase{"emptySizeColumnInSixColumns", L"1^\"N\"^^0^2^0", false},
        // The size column gone, kind 0 stands for the size: 0 bits of type 0.
        RowCase{"emptySizeColumnInEightColumns", L"1^\"N\"^^0^2^0^-1^0", false},
        RowCase{"emptyColumnShiftsIntoValidRow", L"1^\"N\"^^1^0^4^0^0", true}),
    rowCaseName);

TEST(FieldRowsRead, ColumnsIntoTheRecord)
{
    sPDBField row;
    // The spaces after the name are dropped, the flag 1 reads as true, and the eighth column 7
    // also becomes true. The seventh column may be -1 but, as a case above shows, not -2.
    ASSERT_TRUE(ParseFieldRow(L"55001^\"Mask\"  ^32^0^6^1^-1^7", row));
    EXPECT_EQ(row, (sPDBField{55001, 32, 0, 6, true, true, -1, L"Mask"}));

    // An empty column disappears: kind 1 stands in for the size and so on.
    sPDBField shifted;
    // Only seven columns remain, so the last flag keeps its default of false.
    ASSERT_TRUE(ParseFieldRow(L"1^\"N\"^^1^0^4^0^0", shifted));
    EXPECT_EQ(shifted, (sPDBField{1, 1, 0, 4, false, false, 0, L"N"}));
}

class FragmentRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(FragmentRows, AreCheckedByFragmentAndModifierType)
{
    sPDBFragment row;
    EXPECT_EQ(ParseFragmentRow(GetParam().line, row), GetParam().valid);
}

// Fragment rows are struct, sequence, fragment type, value, quoted name, bit offset, modifier type
// and quoted modifier text, all eight required. Types 6 and 7 are refused at sequence 1, type 2
// refuses value 0, and type 8, modifier 11 and an offset below -1 are refused. Modifier 0 must
// have empty text, modifier 1 must have some, modifier 3 takes any text and modifier 4 none.
// Modifier 8 is refused on a type 1 fragment.
INSTANTIATE_TEST_SUITE_P(
    Examples, FragmentRows,
    ::testing::Values(
        RowCase{"padToBit40", L"50011^9^2^40^\"\"^-1^0^\"\"", true},
        RowCase{"arrayCountedByField", L"50039^1^1^50040^\"Profile\"^-1^2^\"50152\"", true},
        RowCase{"fieldAtBit14", L"50053^1^0^50169^\"\"^14^0^\"\"", true},
        RowCase{"stringLengthInCharacters", L"50040^3^0^50154^\"\"^-1^10^\"50153\"", true},
        RowCase{"optionalStruct", L"50217^1^1^50221^\"\"^-1^5^\"52035 = 1\"", true},
        RowCase{"msbFirstAtSequence0", L"1^0^6^0^\"\"^-1^0^\"\"", true},
        RowCase{"msbFirstAtSequence1", L"1^1^6^0^\"\"^-1^0^\"\"", false},
        RowCase{"lsbFirstAtSequence1", L"1^1^7^0^\"\"^-1^0^\"\"", false},
        RowCase{"noModifierWithText", L"1^0^0^5^\"\"^-1^0^\"4\"", false},
        RowCase{"modifier3AnyText", L"1^0^0^5^\"\"^-1^3^\"anything\"", true},
        RowCase{"modifier4NoText", L"1^0^0^5^\"\"^-1^4^\"\"", true},
        RowCase{"fixedArrayWithoutText", L"1^0^0^5^\"\"^-1^1^\"\"", false},
        RowCase{"stringModifierOnStruct", L"1^0^1^5^\"\"^-1^8^\"7\"", false},
        RowCase{"padToBit0", L"1^0^2^0^\"\"^-1^0^\"\"", false},
        RowCase{"fragmentType8", L"1^0^8^0^\"\"^-1^0^\"\"", false},
        RowCase{"modifierType11", L"1^0^0^5^\"\"^-1^11^\"4\"", false},
        RowCase{"bitOffsetMinus2", L"1^0^0^5^\"\"^-2^0^\"\"", false},
        RowCase{"sevenColumns", L"1^0^0^5^\"\"^-1^0", false}),
    rowCaseName);

class EntityRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(EntityRows, NeedATypeAKeyAndAName)
{
    sPDBEntity row;
    EXPECT_EQ(ParseEntityRow(GetParam().line, row), GetParam().valid);
}

// Entity rows are type, quoted key, quoted name, struct ID and auxiliary ID, with two optional
// columns after. Types 48 and -1 are refused, as are struct or auxiliary IDs of -2, an empty name
// and a key with no number in it. A key of one number is enough, and four columns suffice but
// three do not.
INSTANTIATE_TEST_SUITE_P(
    Examples, EntityRows,
    ::testing::Values(
        RowCase{"pktRequest",
                L"12^\"1,16\"^\"PKT/Set Event Report Request/Channel Rate Indicator\"^50010^-1",
                true},
        RowCase{"autResponse",
                L"31^\"33,1\"^\"AUT/Send EAP Packet Response/Response Packet\"^50703^-1^0", true},
        RowCase{"type48", L"48^\"1,16\"^\"X\"^-1", false},
        RowCase{"typeMinus1", L"-1^\"1,16\"^\"X\"^-1", false},
        RowCase{"singleNumberKey", L"12^\"7\"^\"X\"^-1", true},
        RowCase{"keyWithoutNumbers", L"12^\"x\"^\"X\"^-1", false},
        RowCase{"structIdMinus2", L"12^\"1,16\"^\"X\"^-2", false},
        RowCase{"auxIdMinus2", L"12^\"1,16\"^\"X\"^-1^-2", false},
        RowCase{"emptyName", L"12^\"1,16\"^\"\"^-1", false},
        RowCase{"threeColumns", L"12^\"1,16\"^\"X\"", false}),
    rowCaseName);

TEST(EntityRowsRead, KeyIsTheTypeFollowedByTheNumbers)
{
    sPDBEntity row;
    // The key text '33,,x,1' yields only 33 and 1, because empty and non-numeric pieces are
    // skipped, and the key begins with the entity type 31. The sixth column 1 becomes true and the
    // seventh, -5, is kept.
    ASSERT_TRUE(ParseEntityRow(L"31^\"33,,x,1\"^\"AUT/Send\"^50703^-1^1^-5", row));
    EXPECT_EQ(row, (sPDBEntity{31, {31, 33, 1}, 50703, -1, true, -5, L"AUT/Send"}));

    sPDBEntity defaults;
    // Without the optional columns the flag is false and the last number defaults to -1.
    ASSERT_TRUE(ParseEntityRow(L"12^\"7\"^\"X\"^-1", defaults));
    EXPECT_EQ(defaults, (sPDBEntity{12, {12, 7}, -1, -1, false, -1, L"X"}));
}

TEST(EnumRowsRead, QuotedAuxiliaryIdLeavesTheDefault)
{
    sPDBEnum row;
    // Enum rows are ID, quoted name, auxiliary ID and a flag column; an auxiliary ID written as
    // empty quotes parses as the default -1 instead of failing.
    ASSERT_TRUE(ParseEnumRow(L"50003^\"ZEP Connection Status\"^\"\"^0", row));
    EXPECT_EQ(row, (sPDBEnum{50003, false, -1, L"ZEP Connection Status"}));

    sPDBEnum withAux;
    ASSERT_TRUE(ParseEnumRow(L"50003^\"ZEP Connection Status\"^12^1", withAux));
    EXPECT_EQ(withAux, (sPDBEnum{50003, true, 12, L"ZEP Connection Status"}));

    sPDBEnum refused;
    EXPECT_FALSE(ParseEnumRow(L"50003^\"\"^-1^0", refused));
    EXPECT_FALSE(ParseEnumRow(L"50003^\"N\"^-2^0", refused));
    EXPECT_FALSE(ParseEnumRow(L"50003^\"N\"^-1", refused));
}

TEST(EnumEntryRowsRead, ValuesInEveryNotation)
{
    // The value column reads like a C literal. 0x or 0X means hex and sets hexForm, and a leading
    // 0 means octal, so 010 is 8. An unreadable value still parses, as -1, and 0xFFFFFFFF wraps to
    // -1 in 32 bits.
    const struct {
        const wchar_t* line;
        int32_t value;
        bool hexForm;
    } cases[] = {
        {L"50000^0^\"Success\"", 0, false},
        {L"50000^0x10^\"Sixteen\"", 16, true},
        {L"50000^0X10^\"Sixteen\"", 16, true},
        {L"50000^010^\"Eight\"", 8, false},
        {L"50000^abc^\"Unread\"", -1, false},
        {L"50000^0xFFFFFFFF^\"All\"", -1, true},
        {L"50000^-2147483648^\"Least\"", INT32_MIN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "line " << c.line);
        sPDBEnumEntry row;
        ASSERT_TRUE(ParseEnumEntryRow(c.line, row));
        EXPECT_EQ(row.value, c.value);
        EXPECT_EQ(row.hexForm, c.hexForm);
    }
    sPDBEnumEntry withAux;
    ASSERT_TRUE(ParseEnumEntryRow(L"50601^2^\"Refresh Success\"^-1", withAux));
    EXPECT_EQ(withAux, (sPDBEnumEntry{50601, 2, false, L"Refresh Success", -1}));
    // The optional fourth column may be -1 but not -2, and a row that stops before the name is
    // refused.
    EXPECT_FALSE(ParseEnumEntryRow(L"50601^2^\"R\"^-2", withAux));
    EXPECT_FALSE(ParseEnumEntryRow(L"50601^2", withAux));
}

TEST(RowText, CanonicalLinesReadBackAsTheSameRecords)
{
    // The writers put out every optional column, so these lines have the full column count even
    // where the record holds defaults.
    const sPDBField field{55001, 32, 0, 6, true, false, -1, L"Mask"};
    EXPECT_EQ(FieldRowText(field), L"55001^\"Mask\"^32^0^6^1^-1^0");
    const sPDBFragment fragment{
        50217,        1,  -1, ePDBFragmentType::Struct, 50221, ePDBModifierType::Optional,
        L"52035 = 1", L""};
    // Struct is written as fragment type 1 and Optional as modifier 5, the numbers the parser
    // reads back.
    EXPECT_EQ(FragmentRowText(fragment), L"50217^1^1^50221^\"\"^-1^5^\"52035 = 1\"");
    const sPDBEntity entity{
        14, {14, 34, 1}, 50030, -1, false, -1, L"PKT/Packet Service Status Report/Status"};
    // The key is written without its leading type: {14, 34, 1} becomes '34,1'.
    EXPECT_EQ(EntityRowText(entity),
              L"14^\"34,1\"^\"PKT/Packet Service Status Report/Status\"^50030^-1^0^-1");
    const sPDBEnum anEnum{50003, false, -1, L"ZEP Connection Status"};
    EXPECT_EQ(EnumRowText(anEnum), L"50003^\"ZEP Connection Status\"^-1^0");
    const sPDBEnumEntry hexEntry{50000, -1, true, L"All", 3};
    // A hexForm entry is written in hex over the 32 bits of its value, so -1 comes out as
    // 0xFFFFFFFF.
    EXPECT_EQ(EnumEntryRowText(hexEntry), L"50000^0xFFFFFFFF^\"All\"^3");

    sPDBField fieldBack;
    sPDBFragment fragmentBack;
    sPDBEntity entityBack;
    sPDBEnum enumBack;
    sPDBEnumEntry entryBack;
    ASSERT_TRUE(ParseFieldRow(FieldRowText(field), fieldBack));
    ASSERT_TRUE(ParseFragmentRow(FragmentRowText(fragment), fragmentBack));
    ASSERT_TRUE(ParseEntityRow(EntityRowText(entity), entityBack));
    ASSERT_TRUE(ParseEnumRow(EnumRowText(anEnum), enumBack));
    ASSERT_TRUE(ParseEnumEntryRow(EnumEntryRowText(hexEntry), entryBack));
    // Each parsed line equals the record it was written from, so writer and parser agree on every
    // column, the hex form included.
    EXPECT_EQ(fieldBack, field);
    EXPECT_EQ(fragmentBack, fragment);
    EXPECT_EQ(entityBack, entity);
    EXPECT_EQ(enumBack, anEnum);
    EXPECT_EQ(entryBack, hexEntry);
}

}  // namespace
}  // namespace core
