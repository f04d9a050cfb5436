// What the packer writes the parser reads back, for every field type, in
// both bit orders and off byte boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_database.h"
#include "core/data_packer.h"
#include "core/data_parser.h"
#include "core/tests/table_database.h"

namespace core {
namespace {

// One field type under test, spliced into the fields table as field 2 between two three-bit
// fields.
struct RoundTripCase {
    const char* name;
    const char* fieldColumns;  // size^kind^type of field 2
    const wchar_t* value;
    const wchar_t* parsedText;
};

// gtest uses this to show a failing parameter by its name.
std::ostream& operator<<(std::ostream& out, const RoundTripCase& c)
{
    return out << c.name;
}

// Fixed-size text types give their width in bits: 40 bits hold five ANSI bytes, 48 bits three
// UCS-2 units and 32 bits four UTF-8 bytes. Terminated types have size 0. A bool of forty bits
// reads 7 back as 1, and the enumeration reads back the name One from table 9.
const RoundTripCase kRoundTrips[] = {
    {"boolOfOneBit", "1^0^0", L"1", L"1"},
    {"boolOfFortyBits", "40^0^0", L"7", L"1"},
    {"int8OfFiveBits", "5^0^1", L"-16", L"-16"},
    {"uint8", "8^0^2", L"0xAB", L"171"},
    {"int16OfTwelveBits", "12^0^3", L"-2048", L"-2048"},
    {"uint16", "16^0^4", L"65535", L"65535"},
    {"int32", "32^0^5", L"-2147483648", L"-2147483648"},
    {"uint32OfTwentyBits", "20^0^6", L"1048575", L"1048575"},
    {"int64", "64^0^7", L"-9223372036854775808", L"-9223372036854775808"},
    {"uint64", "64^0^8", L"18446744073709551615", L"18446744073709551615"},
    {"float", "32^0^13", L"-2.25", L"-2.250000"},
    {"double", "64^0^14", L"3.5e3", L"3500.000000"},
    {"enumeration", "8^1^9", L"1", L"One"},
    {"signedEnumerationOfFourBits", "4^2^9", L"-3", L"-3"},
    {"fixedAnsi", "40^0^9", L"Zep", L"Zep"},
    {"fixedUcs2", "48^0^10", L"\u00E9t\u00E9", L"\u00E9t\u00E9"},
    {"terminatedAnsi", "0^0^11", L"\"two words\"", L"two words"},
    {"terminatedUcs2", "0^0^12", L"\U0001F600", L"\U0001F600"},
    {"fixedUtf8", "32^0^15", L"\u20AC", L"\u20AC"},
    {"terminatedUtf8", "0^0^16", L"\u00FCber", L"\u00FCber"},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // [12, 1, 1] least significant bit first, [12, 1, 2] most significant
    // bit first: three bits, the field, three bits, up to the next byte (a
    // struct goes back to the order it began with only on a byte boundary).
    void SetUp() override
    {
        // Each row is id, name, size, kind, type and a final 0. Head and Tail are three-bit
        // unsigned fields that fence V and carry the values 5 and 6.
        const std::string fields = "1^\"Head\"^3^0^2^0\n"
                                   "2^\"V\"^" +
                                   std::string(GetParam().fieldColumns) +
                                   "^0\n"
                                   "3^\"Tail\"^3^0^2^0\n";
        const std::string structs = "100^0^7^0^\"\"^-1^0^\"\"\n"
                                    "100^1^0^1^\"\"^-1^0^\"\"\n"
                                    "100^2^0^2^\"\"^-1^0^\"\"\n"
                                    "100^3^0^3^\"\"^-1^0^\"\"\n"
                                    "100^4^5^0^\"\"^-1^0^\"\"\n"
                                    "101^0^6^0^\"\"^-1^0^\"\"\n"
                                    "101^1^0^1^\"\"^-1^0^\"\"\n"
                                    "101^2^0^2^\"\"^-1^0^\"\"\n"
                                    "101^3^0^3^\"\"^-1^0^\"\"\n"
                                    "101^4^5^0^\"\"^-1^0^\"\"\n";
        // Entity 12 keys 1,1 and 1,2 map to structs 100 and 101, and table 9 is the enumeration
        // whose value 1 is named One.
        ASSERT_TRUE(loadTables(database_, {fields, structs,
                                           "12^\"1,1\"^\"PKT/Test/Lsb\"^100^-1\n"
                                           "12^\"1,2\"^\"PKT/Test/Msb\"^101^-1\n",
                                           "9^\"Nine\"^-1^0\n", "9^1^\"One\"\n"}));
    }

    cCoreDatabase database_;
};

TEST_P(RoundTrip, TheParserReadsWhatThePackerWrote)
{
    const RoundTripCase& c = GetParam();
    std::vector<uint8_t> orders[2];
    for (const uint32_t tlv : {1u, 2u}) {
        SCOPED_TRACE(tlv == 1 ? "lsb" : "msb");
        const sPDBEntityKey key{12, 1, tlv};
        // The value text "5 V 6" fills Head, V and Tail in that order.
        cDataPacker packer(database_, key, SplitValueText(std::wstring(L"5 ") + c.value + L" 6"));
        ASSERT_TRUE(packer.Pack());
        orders[tlv - 1] = packer.GetPackedBytes();

        // The parser reads a block of protocol type 11 that holds only the packed bytes.
        const sProtocolBuffer block = blockOf(11, orders[tlv - 1]);
        cDataParser parser(database_, block, key, block.GetData(), block.GetSize());
        ASSERT_TRUE(parser.Parse(true, true));
        const std::vector<sParsedField>& fields = parser.GetParsedFields();
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0].rawValue, 5u);
        EXPECT_EQ(fields[1].valueText, c.parsedText);
        // V starts at bit 3, right after Head, in both bit orders.
        EXPECT_EQ(fields[1].bitOffset, 3u);
        EXPECT_EQ(fields[2].rawValue, 6u);
        EXPECT_EQ(fields[2].bitOffset, 3u + fields[1].definition.size);
        // The highest offset is Tail's end rounded up to a byte. For uint8, Tail starts at 11 and
        // ends at 14, and (14 + 7) / 8 * 8 = 16.
        EXPECT_EQ(packer.GetHighestOffset(), (fields[2].bitOffset + 3 + 7) / 8 * 8);
    }
    // Differing bytes show that the order column really changes the layout.
    EXPECT_NE(orders[0], orders[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace core
