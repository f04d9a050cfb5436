/*
 * Parses received bytes into fields by the field and struct tables of entity [20, 1, 1], and
 * checks the raw values, texts, names, offsets and sizes that result. Received builds the bytes
 * and a protocol block around them, so the pointer and length given to cDataParser lie inside that
 * block. FieldReading runs each row of kFieldCases through a single-field entity with the hex
 * display flag off and on. Parsing covers counts, bit-order switches, failed and repeated parses,
 * data bounds and a derived parser. The remaining tests check which keys suit a block's protocol
 * type, the handoff names of key [4, x], and the staging-area limits of the string readers.
 */
#include "core/data_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_database.h"
#include "core/tests/table_database.h"
#include "platform/text_encoding.h"

namespace core {
namespace {

// The protocol type given to blocks unless a test asks for another.
constexpr int32_t kNetReceive = 14;

// A value in a block of its own, parsed as the entity [20, 1, 1].
struct Received {
    // bytes is declared before block, so it is built first and block can be made from it.
    explicit Received(const std::string& hex, int32_t type = kNetReceive)
        : bytes(bytesOf(hex)), block(blockOf(type, bytes))
    {}

    // The start and size of the block's data, not of bytes, so the parser is handed memory inside
    // the block.
    const uint8_t* value() const { return block.GetData(); }
    uint32_t length() const { return block.GetSize(); }

    std::vector<uint8_t> bytes;
    sProtocolBuffer block;
};

// One field of each kind and type as the only field of an entity.
struct FieldCase {
    const char* name;
    // The hex flag is not part of these columns; FieldReading::load appends it.
    const char* fieldColumns;  // size^kind^type of field 1, "V"
    const char* data;
    // The value with its sign extended to 64 bits, or 0 for strings.
    uint64_t raw;
    const wchar_t* decimal;
    const wchar_t* hex;
    // The size the parsed field records, in bits.
    uint32_t bits;  // what the field took
};

// The eight-bit bool holding 7 reads as 1, and the four-bit int8 holding 0x0F is sign-extended to
// 0xFF, that is -1.
const FieldCase kFieldCases[] = {
    {"boolOfEightBitsHoldingSeven", "8^0^0", "07", 1, L"1", L"0x01", 8},
    {"boolOfSixtyFourBitsReadWhole", "64^0^0", "00 00 00 00 00 00 00 01", 1, L"1", L"0x01", 64},
    {"int8OfFourBitsHoldingOnes", "4^0^1", "0F", 0xFF, L"-1", L"0xFF", 4},
    {"uint8", "8^0^2", "C8", 200, L"200", L"0xC8", 8},
    {"int16", "16^0^3", "FE FF", 0xFFFE, L"-2", L"0xFFFE", 16},
    {"uint16", "16^0^4", "34 12", 0x1234, L"4660", L"0x1234", 16},
    {"int32", "32^0^5", "FF FF FF FF", 0xFFFFFFFF, L"-1", L"0xFFFFFFFF", 32},
    {"uint32", "32^0^6", "78 56 34 12", 0x12345678, L"305419896", L"0x12345678", 32},
    {"int64", "64^0^7", "FE FF FF FF FF FF FF FF", 0xFFFFFFFFFFFFFFFE, L"-2", L"0xFFFFFFFFFFFFFFFE",
     64},
    {"uint64OfFortyEightBits", "48^0^8", "01 00 00 00 00 80", 0x800000000001, L"140737488355329",
     L"0x0000800000000001", 48},
    {"float", "32^0^13", "00 00 C0 3F", 0x3FC00000, L"1.500000", L"0x3FC00000", 32},
    {"double", "64^0^14", "00 00 00 00 00 00 F0 3F", 0x3FF0000000000000, L"1.000000",
     L"0x3FF0000000000000", 64},
    {"enumerationWithAnEntry", "8^1^9", "01", 1, L"One", L"One", 8},
    {"enumerationWithoutAnEntry", "8^1^9", "02", 2, L"2", L"0x2", 8},
    {"signedEnumeration", "8^2^9", "FF", 0xFFFFFFFF, L"-1", L"0xFFFFFFFF", 8},
    {"terminatedAnsi", "0^0^11", "41 42 00", 0, L"AB", L"AB", 24},
    {"terminatedAnsiAtTheEndOfTheData", "0^0^11", "41 42", 0, L"AB", L"AB", 16},
    {"fixedAnsiStopsAtItsZero", "32^0^9", "41 00 78 79", 0, L"A", L"A", 32},
    {"fixedUcs2", "32^0^10", "41 00 42 00", 0, L"AB", L"AB", 32},
    {"terminatedUcs2", "0^0^12", "41 00 00 00 42 00", 0, L"A", L"A", 32},
    {"terminatedUcs2Pair", "0^0^12", "3D D8 00 DE 00 00", 0, L"\U0001F600", L"\U0001F600", 48},
    {"fixedUtf8ReadsAllItsBytes", "64^0^15", "C3 A9 00 41 42 43 44 45", 0, L"\u00E9", L"\u00E9",
     64},
    {"terminatedUtf8", "0^0^16", "C3 A9 00 41", 0, L"\u00E9", L"\u00E9", 24},
    {"utf8ThatDoesNotDecode", "0^0^16", "FF 41 00", 0, L"", L"", 24},
};

// Drops the size and keeps kind^type, so only kind 0 with a string type counts; "8^1^9" is an
// enumeration though 9 is also a string type.
bool isString(const FieldCase& c)
{
    const std::string columns = c.fieldColumns;
    const std::string kindAndType = columns.substr(columns.find('^') + 1);
    for (const char* type : {"0^9", "0^10", "0^11", "0^12", "0^15", "0^16"}) {
        if (kindAndType == type) {
            return true;
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& out, const FieldCase& c)
{
    return out << c.name;
}

class FieldReading : public ::testing::TestWithParam<FieldCase> {
protected:
    // The field with the hexadecimal display flag off and on.
    void load(bool hex)
    {
        // Field 1 named V with the case's columns, the only field of struct 100, which entity 20
        // uses.
        const std::string field =
            std::string("1^\"V\"^") + GetParam().fieldColumns + (hex ? "^1\n" : "^0\n");
        ASSERT_TRUE(loadTables(database_, {field, "100^0^0^1^\"\"^-1^0^\"\"\n",
                                           "20^\"1,1\"^\"NET/Test/Value\"^100^-1\n",
                                           "9^\"Nine\"^-1^0\n", "9^1^\"One\"\n"}));
    }

    cCoreDatabase database_;
};

TEST_P(FieldReading, GivesTheRawValueAndTheTexts)
{
    const FieldCase& c = GetParam();
    // Reloads the tables for each flag and parses a fresh copy of the data each time.
    for (const bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "hex" : "decimal");
        load(hex);
        const Received received(c.data);
        cDataParser parser(database_, received.block, {20, 1, 1}, received.value(),
                           received.length());
        // The first argument asks for value texts, the second for field names.
        ASSERT_TRUE(parser.Parse(true, true));
        ASSERT_EQ(parser.GetParsedFields().size(), 1u);
        const sParsedField& field = parser.GetParsedFields()[0];
        EXPECT_TRUE(field.valid);
        EXPECT_EQ(field.rawValue, c.raw);
        EXPECT_EQ(field.valueText, hex ? c.hex : c.decimal);
        EXPECT_EQ(field.fieldName, L"V");
        EXPECT_EQ(field.bitOffset, 0u);
        EXPECT_EQ(field.definition.size, c.bits);
        EXPECT_EQ(field.definition.fieldID, 1u);
    }
}

TEST_P(FieldReading, WithoutValueTextsOnlyStringsHaveText)
{
    const FieldCase& c = GetParam();
    load(false);
    const Received received(c.data);
    cDataParser parser(database_, received.block, {20, 1, 1}, received.value(), received.length());
    ASSERT_TRUE(parser.Parse(false, false));
    ASSERT_EQ(parser.GetParsedFields().size(), 1u);
    const sParsedField& field = parser.GetParsedFields()[0];
    // Without texts, strings still get theirs and every other field gets none, and no name is
    // kept.
    EXPECT_EQ(field.valueText, isString(c) ? c.decimal : L"");
    EXPECT_EQ(field.fieldName, L"");
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldReading, ::testing::ValuesIn(kFieldCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Field 1 "N" uint8, 2 "W" uint16 of 12 bits, 3 "F" uint8, 4 "H" uint8 of 4
// bits, 5 "L" uint64, 6 "T" terminated ANSI, 7 "E" signed enumeration.
const char kFields[] = "1^\"N\"^8^0^2^0\n"
                       "2^\"W\"^12^0^4^0\n"
                       "3^\"F\"^8^0^2^0\n"
                       "4^\"H\"^4^0^2^0\n"
                       "5^\"L\"^64^0^8^0\n"
                       "6^\"T\"^0^0^11^0\n"
                       "7^\"E\"^8^2^9^0\n";

class Parsing : public ::testing::Test {
protected:
    void load(const std::string& structs)
    {
        ASSERT_TRUE(
            loadTables(database_, {kFields, structs, "20^\"1,1\"^\"NET/Test/Walk\"^100^-1\n",
                                   "9^\"Nine\"^-1^0\n", "9^1^\"One\"\n"}));
    }

    // "name=raw@offset" of every field read.
    static std::vector<std::string> summary(const cDataParser& parser)
    {
        std::vector<std::string> fields;
        for (const sParsedField& field : parser.GetParsedFields()) {
            fields.push_back(platform::toUtf8(field.definition.name) + "=" +
                             std::to_string(field.rawValue) + "@" +
                             std::to_string(field.bitOffset));
        }
        return fields;
    }

    cCoreDatabase database_;
};

TEST_F(Parsing, TheBitOrderChangesOnlyOnAByteBoundary)
{
    // Struct 101 switches to most significant first and holds one H.
    const std::string orderSwitch = "101^0^6^0^\"\"^-1^0^\"\"\n"
                                    "101^1^0^4^\"\"^-1^0^\"\"\n";
    // W takes 12 bits, so the switch in 101 falls at bit 12 and the parse is refused with only W
    // read.
    load("100^0^0^2^\"\"^-1^0^\"\"\n100^1^1^101^\"\"^-1^0^\"\"\n" + orderSwitch);
    const Received atTwelve("FF 0F 12");
    cDataParser refused(database_, atTwelve.block, {20, 1, 1}, atTwelve.value(), atTwelve.length());
    EXPECT_FALSE(refused.Parse(false, false));
    EXPECT_EQ(summary(refused), (std::vector<std::string>{"W=4095@0"}));

    // A row of third column 5 moves the position from 12 to 16, then struct 101 switches and reads
    // two H's, and an H after the struct reads in the entity's first order.
    load("100^0^0^2^\"\"^-1^0^\"\"\n100^1^5^0^\"\"^-1^0^\"\"\n100^2^1^101^\"\"^-1^0^\"\"\n"
         "100^3^0^4^\"\"^-1^0^\"\"\n" +
         orderSwitch + "101^2^0^4^\"\"^-1^0^\"\"\n");
    // 0x12 read from the top gives H = 1 then H = 2, and 0x34 read from the bottom gives H = 4.
    const Received atSixteen("FF 0F 12 34");
    cDataParser accepted(database_, atSixteen.block, {20, 1, 1}, atSixteen.value(),
                         atSixteen.length());
    EXPECT_TRUE(accepted.Parse(false, false));
    // Four bits most significant first, then the order the entity began
    // with.
    EXPECT_EQ(summary(accepted),
              (std::vector<std::string>{"W=4095@0", "H=1@16", "H=2@20", "H=4@24"}));
}

TEST_F(Parsing, LargeUnsignedCountsAndNegativeEnumerationsCountNothing)
{
    // L is a uint64 and F repeats as many times as L says.
    load("100^0^0^5^\"\"^-1^0^\"\"\n"
         "100^1^0^3^\"\"^-1^2^\"5\"\n");
    // L = 0x8000000000000000 is refused as a count, leaving only L parsed.
    const Received large("00 00 00 00 00 00 00 80 01");
    cDataParser tooLarge(database_, large.block, {20, 1, 1}, large.value(), large.length());
    EXPECT_FALSE(tooLarge.Parse(false, false));
    EXPECT_EQ(tooLarge.GetParsedFields().size(), 1u);

    const Received two("02 00 00 00 00 00 00 00 0A 0B");
    cDataParser counted(database_, two.block, {20, 1, 1}, two.value(), two.length());
    EXPECT_TRUE(counted.Parse(false, false));
    EXPECT_EQ(summary(counted), (std::vector<std::string>{"L=2@0", "F=10@64", "F=11@72"}));

    // A signed enumeration of FF is -1, which is refused as a count.
    load("100^0^0^7^\"\"^-1^0^\"\"\n"
         "100^1^0^3^\"\"^-1^2^\"7\"\n");
    const Received negative("FF 01");
    cDataParser signedCount(database_, negative.block, {20, 1, 1}, negative.value(),
                            negative.length());
    EXPECT_FALSE(signedCount.Parse(false, false));
}

TEST_F(Parsing, AFailedParseLeavesItsFieldsAndAnotherStartsAfresh)
{
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "100^1^0^2^\"\"^-1^0^\"\"\n"
         "100^2^0^3^\"\"^-1^0^\"\"\n");
    // N takes 05, then W needs 12 bits where only 8 remain.
    const Received short_("05 FF");
    cDataParser parser(database_, short_.block, {20, 1, 1}, short_.value(), short_.length());
    EXPECT_FALSE(parser.Parse(false, false));
    const std::vector<std::string> first = summary(parser);
    EXPECT_EQ(first, (std::vector<std::string>{"N=5@0"}));
    // Parsing again with texts fails the same way, gives the same fields and now has N's text, so
    // the second parse ran from the start.
    EXPECT_FALSE(parser.Parse(true, true));
    EXPECT_EQ(summary(parser), first);
    EXPECT_EQ(parser.GetParsedFields()[0].valueText, L"5");
}

TEST_F(Parsing, FieldsOfNoBitsAreBoundedByTheData)
{
    // A byte, then as many terminated strings as a constant says: at the
    // end of the data each is empty and takes no bits.
    load("100^0^0^3^\"\"^-1^0^\"\"\n"
         "100^1^0^6^\"\"^-1^1^\"4294967295\"\n");
    // F takes the only byte; the parse then fails with 9 fields, F and eight empty strings,
    // instead of running the full constant count.
    const Received one("41");
    cDataParser parser(database_, one.block, {20, 1, 1}, one.value(), one.length());
    EXPECT_FALSE(parser.Parse(false, false));
    EXPECT_EQ(parser.GetParsedFields().size(), 9u);
}

// A parser of its own kind: whatever its caller asks for, it reads value
// texts and names, and it names every report it is given.
class NamingParser : public cDataParser {
public:
    using cDataParser::cDataParser;

    // Both arguments are ignored, so a caller's false, false still gives texts and names.
    bool Parse(bool /*wantValueTexts*/, bool /*trackNames*/) override
    {
        ++parses;
        return cDataParser::Parse(true, true);
    }
    // Reports a name of its own only when the base finds none.
    bool GetHandoffName(std::wstring& name, std::wstring& format) override
    {
        if (cDataParser::GetHandoffName(name, format)) {
            return true;
        }
        name = L"walk";
        format = L"walk=%u";
        return true;
    }

    int parses = 0;
};

TEST_F(Parsing, ADerivedParserTakesPartThroughItsOverrides)
{
    // N, a uint8, then E, a signed enumeration whose entry 1 is "One".
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "100^1^0^7^\"\"^-1^0^\"\"\n");
    const Received received("05 01");
    NamingParser derived(database_, received.block, {20, 1, 1}, received.value(),
                         received.length());
    cDataParser& parser = derived;
    ASSERT_TRUE(parser.Parse(false, false));
    // The override ran once, and the texts and names below show it forced them on.
    EXPECT_EQ(derived.parses, 1);
    ASSERT_EQ(parser.GetParsedFields().size(), 2u);
    EXPECT_EQ(parser.GetParsedFields()[0].fieldName, L"N");
    EXPECT_EQ(parser.GetParsedFields()[0].valueText, L"5");
    EXPECT_EQ(parser.GetParsedFields()[1].fieldName, L"E");
    EXPECT_EQ(parser.GetParsedFields()[1].valueText, L"One");
    std::wstring name;
    std::wstring format;
    // The base finds no handoff name for [20, 1, 1], so the fallback answers.
    EXPECT_TRUE(parser.GetHandoffName(name, format));
    EXPECT_EQ(name, L"walk");
    EXPECT_EQ(format, L"walk=%u");
}

TEST_F(Parsing, TheBytesMustSuitAndLieInsideTheReceivedBlock)
{
    load("100^0^0^1^\"\"^-1^0^\"\"\n");
    // Three bytes inside the block; each case below hands the parser a slice or other memory.
    const Received received("01 02 03");
    const std::vector<uint8_t> elsewhere = bytesOf("01");
    const struct {
        const char* name;
        sPDBEntityKey key;
        const uint8_t* value;
        uint32_t length;
        bool parses;
    } cases[] = {
        {"whole", {20, 1, 1}, received.value(), 3, true},
        {"lastByte", {20, 1, 1}, received.value() + 2, 1, true},
        {"runsPastTheEnd", {20, 1, 1}, received.value() + 2, 2, false},
        {"anotherBlock", {20, 1, 1}, elsewhere.data(), 1, false},
        {"noBytes", {20, 1, 1}, received.value(), 0, false},
        {"noPointer", {20, 1, 1}, nullptr, 1, false},
        {"keyOfAnotherProtocol", {4, 1, 1}, received.value(), 3, false},
        {"emptyKey", {}, received.value(), 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused parse leaves no fields.
        cDataParser parser(database_, received.block, c.key, c.value, c.length);
        EXPECT_EQ(parser.Parse(false, false), c.parses);
        EXPECT_EQ(parser.GetParsedFields().size(), c.parses ? 1u : 0u);
    }

    // A default-built block is refused even with bytes that fit.
    cDataParser invalidBlock(database_, sProtocolBuffer(), {20, 1, 1}, received.value(), 3);
    EXPECT_FALSE(invalidBlock.Parse(false, false));
}

TEST(EntityTypesOfProtocolTypes, SuitTheParserByTheTable)
{
    const std::vector<uint8_t> bytes = bytesOf("01");
    cCoreDatabase database;
    const struct {
        int32_t protocolType;
        uint32_t entityType;
        bool suits;
    } cases[] = {
        {2, 0, true},    {3, 6, true},   {2, 9, true},   {3, 11, true},
        {2, 7, false},   {2, 12, false}, {10, 12, true}, {33, 47, true},
        {14, 11, false}, {14, 4, false}, {9, 4, true},   {34, 47, true},
    };
    // Each case builds a one-byte block of the protocol type and gives the parser a key of that
    // entity type.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.protocolType << " " << c.entityType);
        const sProtocolBuffer block = blockOf(c.protocolType, bytes);
        cDataParser parser(database, block, {c.entityType, 1}, block.GetData(), 1);
        // A parser that took the key gives the handoff look-up a key; the
        // look-up of a two-value key [4, x] moves the position only then.
        std::wstring name;
        std::wstring format;
        EXPECT_FALSE(parser.GetHandoffName(name, format));
        // ContinueNavigation reports whether the parser took the key for that block.
        EXPECT_EQ(parser.ContinueNavigation(), c.suits);
    }
}

TEST(HandoffNames, NameTheFourReportsOfSixteenBits)
{
    cCoreDatabase database;
    const struct {
        uint32_t messageID;
        const char* data;
        const wchar_t* name;
        const wchar_t* format;
    } cases[] = {
        {276, "01 02", L"idle_handoff", L"idle_handoff=%u"},
        {277, "01 02", L"ms_access_handoff", L"ms_access_handoff=%u"},
        {278, "01 02", L"ms_access_probe_handoff", L"ms_access_probe_handoff=%u"},
        {639, "01 02", L"ms_access_handoff", L"ms_access_handoff=%u"},
        {276, "01", nullptr, nullptr},
        {275, "01 02", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messageID);
        // Protocol type 2 with key [4, message id] names the handoff in the first 16 bits of the
        // data.
        const Received received(c.data, 2);
        cDataParser parser(database, received.block, {4, c.messageID}, received.value(),
                           received.length());
        // The offset is set away from 0 so the test can see the look-up move it.
        ASSERT_TRUE(parser.SetOffset(8));
        std::wstring name;
        std::wstring format;
        // One byte is too few for the 16 bits, and message 275 has no name.
        EXPECT_EQ(parser.GetHandoffName(name, format), c.name != nullptr);
        EXPECT_EQ(name, c.name != nullptr ? c.name : L"");
        EXPECT_EQ(format, c.format != nullptr ? c.format : L"");
        // Every look-up leaves the offset at 0, even the two that give no name.
        EXPECT_EQ(parser.GetOffset(), 0u);
    }
}

TEST(StringReaders, ATerminatedStringLongerThanTheStagingAreaIsRefused)
{
    // 20000 letters with no zero, more than the 16640 byte staging area.
    std::vector<uint8_t> bytes(20000, 'A');
    sBitReadState state;
    InitBitReadState(state, bytes.data(), static_cast<uint32_t>(bytes.size() * 8));
    sParsedField field;
    // A refused read leaves the offset where it was.
    EXPECT_FALSE(ReadTerminatedCharString(state, 1, field));
    EXPECT_EQ(state.offset, 0u);
    EXPECT_FALSE(ReadUTF8String(state, 0, field));
    // 8321 characters two bytes wide need 16642 bytes, two above the area; width 3 is refused.
    EXPECT_FALSE(ReadCharString(state, 2, 8321, field));
    EXPECT_FALSE(ReadCharString(state, 3, 1, field));

    // A zero at index 16639 makes 16639 letters plus the zero, exactly 16640 bytes or 133120 bits.
    bytes[16639] = 0;
    InitBitReadState(state, bytes.data(), static_cast<uint32_t>(bytes.size() * 8));
    EXPECT_TRUE(ReadTerminatedCharString(state, 1, field));
    EXPECT_EQ(field.definition.size, 16640u * 8);
    EXPECT_EQ(field.valueText.size(), 16639u);
}

}  // namespace
}  // namespace core
