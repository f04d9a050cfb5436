/*
 * Tests the service-message layer against the library tables. PackServiceMessage builds one
 * message from keyed value texts, and SplitServiceMessage turns a received block into one input
 * per TLV. ParseTLVFields then reads the fields of one key from those inputs. Keys hold three
 * values: the entity type, the message ID and the TLV type. The entity type follows from the
 * message's protocol type through GetEntityType. Packed messages are compared as hex text, and the
 * round-trip test parses that text back.
 */
#include "core/message_field_adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_database.h"
#include "core/tests/table_database.h"
#include "core/zep_service_message.h"

namespace core {
namespace {

// Protocol types handed to blockOf, and compared with the type that packing gives the built
// message.
constexpr int32_t kPKTReceive = 10;
constexpr int32_t kNETReceive = 14;
constexpr int32_t kNETTransmit = 15;

// Keys present in the tables loadLibraryTables loads; kRFEnable equals MakeEntityKey(18, 2, 17).
const sPDBEntityKey kStatusReport{14, 34, 1};
const sPDBEntityKey kRFReport{20, 2, 17};
const sPDBEntityKey kRFResponse{19, 49, 1};
const sPDBEntityKey kRFEnable{18, 2, 17};

// Keeps only the raw values, so a whole parse compares as one vector.
std::vector<uint64_t> rawValues(const std::vector<sParsedField>& fields)
{
    std::vector<uint64_t> values;
    for (const sParsedField& field : fields) {
        values.push_back(field.rawValue);
    }
    return values;
}

// The message's bytes, or "null".
std::string messageHex(sSharedBuffer* message, int32_t* type = nullptr)
{
    // A failed pack returns null, and the text "null" lets those cases share one EXPECT_EQ with
    // the hex of built messages.
    if (message == nullptr) {
        return "null";
    }
    const sProtocolBuffer held(message);
    if (type != nullptr) {
        *type = held.GetType();
    }
    // The hex is in the spaced two-digit form that bytesOf reads, so the round-trip test can parse
    // this text again.
    return hexOf(std::vector<uint8_t>(held.GetData(), held.GetData() + held.GetSize()));
}

class LibraryMessages : public ::testing::Test {
protected:
    // Every pack and parse reads field definitions from database_, so each test stops here if the
    // tables fail to load.
    void SetUp() override { ASSERT_TRUE(loadLibraryTables(database_)); }

    // Splits the message and parses the TLV of the key.
    std::vector<uint64_t> parse(int32_t type, const std::string& hex, const sPDBEntityKey& key)
    {
        const sProtocolBuffer message = blockOf(type, bytesOf(hex));
        // The same block is both split and handed to ParseTLVFields, because the parser reads only
        // inputs that point into the block it is given.
        return rawValues(ParseTLVFields(key, SplitServiceMessage(message), database_, message));
    }

    cCoreDatabase database_;
};

TEST_F(LibraryMessages, TheEnableRequestPacksToItsBytes)
{
    int32_t type = 0;
    EXPECT_EQ(messageHex(PackServiceMessage({MakeEnableInput(kRFEnable)}, database_), &type),
              "00 01 00 02 00 04 00 11 01 00 01");
    // Entity type 18 packs as a transmit message, while the entity-19 key in the round trip packs
    // as kNETReceive.
    EXPECT_EQ(type, kNETTransmit);
}

TEST_F(LibraryMessages, TheReceivedMessagesParseToTheirValues)
{
    EXPECT_EQ(parse(kPKTReceive, "04 00 00 22 00 05 00 01 02 00 02 00", kStatusReport),
              (std::vector<uint64_t>{2, 0}));
    EXPECT_EQ(parse(kNETReceive, "04 00 00 02 00 09 00 11 06 00 01 05 50 00 42 29", kRFReport),
              (std::vector<uint64_t>{1, 5, 80, 10562}));
    EXPECT_EQ(parse(kNETReceive,
                    "02 05 00 31 00 10 00 02 04 00 00 00 00 00 01 06 00 01 02 00 00 19 00",
                    kRFResponse),
              (std::vector<uint64_t>{1, 2, 0, 25}));
}

TEST_F(LibraryMessages, ARfResponsePacksAndParsesBack)
{
    int32_t type = 0;
    sSharedBuffer* packed = PackServiceMessage({{kRFResponse, L"1 2 0 25"}}, database_);
    const std::string hex = messageHex(packed, &type);
    EXPECT_EQ(hex, "02 01 00 31 00 09 00 01 06 00 01 02 00 00 19 00");
    EXPECT_EQ(type, kNETReceive);
    // The hex text becomes a fresh block of the returned type and yields the four numbers of the
    // value text again.
    EXPECT_EQ(parse(type, hex, kRFResponse), (std::vector<uint64_t>{1, 2, 0, 25}));
}

TEST_F(LibraryMessages, RfReportsOfEveryInstanceCount)
{
    // Two instances announced, one and a half sent: the fields read stay.
    EXPECT_EQ(
        parse(kNETReceive, "04 00 00 02 00 0B 00 11 08 00 02 05 50 00 42 29 05 50", kRFReport),
        (std::vector<uint64_t>{2, 5, 80, 10562, 5}));
    // With zero instances announced, only the count is read.
    EXPECT_EQ(parse(kNETReceive, "04 00 00 02 00 04 00 11 01 00 00", kRFReport),
              (std::vector<uint64_t>{0}));

    std::string instances;
    std::vector<uint64_t> expected{255};
    for (int i = 0; i < 255; ++i) {
        instances += " 05 50 00 42 29";
        expected.insert(expected.end(), {5, 80, 10562});
    }
    // 1 + 255 * 5 = 1276 bytes of value: 0x4FC; 0x4FF with the TLV header.
    const std::vector<uint64_t> values =
        parse(kNETReceive, "04 00 00 02 00 FF 04 11 FC 04 FF" + instances, kRFReport);
    // One count plus three fields for each of 255 instances gives 1 + 255 * 3 = 766 values, so a
    // count of 255 is read in full.
    EXPECT_EQ(values.size(), 766u);
    EXPECT_EQ(values, expected);
}

TEST_F(LibraryMessages, TheFirstTlvOfTheKeyIsParsedAndAnEmptyOneIsNone)
{
    EXPECT_EQ(parse(kNETReceive,
                    "04 00 00 02 00 12 00 11 06 00 01 05 50 00 42 29 11 06 00 01 02 00 00 19 00",
                    kRFReport),
              (std::vector<uint64_t>{1, 5, 80, 10562}));
    // A TLV whose value has no bytes yields no fields rather than any default.
    EXPECT_EQ(parse(kNETReceive, "04 00 00 02 00 03 00 11 00 00", kRFReport),
              std::vector<uint64_t>{});
}

TEST_F(LibraryMessages, ParsingNeedsAThreeValueKeyThatAnInputCarries)
{
    const sProtocolBuffer message =
        blockOf(kNETReceive, bytesOf("04 00 00 02 00 09 00 11 06 00 01 05 50 00 42 29"));
    const std::vector<sPDBNavInput> inputs = SplitServiceMessage(message);
    ASSERT_EQ(inputs.size(), 1u);
    // A two-value key, a key whose TLV type no input carries, and an empty input list each give no
    // fields.
    EXPECT_TRUE(ParseTLVFields({20, 2}, inputs, database_, message).empty());
    EXPECT_TRUE(ParseTLVFields({20, 2, 18}, inputs, database_, message).empty());
    EXPECT_TRUE(ParseTLVFields(kRFReport, {}, database_, message).empty());
    // Inputs of another message's block are not read through this one.
    const sProtocolBuffer other =
        blockOf(kNETReceive, bytesOf("04 00 00 02 00 09 00 11 06 00 01 05 50 00 42 29"));
    // Both blocks hold identical bytes, so it is the block itself, not its content, that must
    // match the inputs.
    EXPECT_TRUE(ParseTLVFields(kRFReport, inputs, database_, other).empty());
}

TEST(SplitServiceMessage, OneInputPerTlvWithAValue)
{
    const struct {
        const char* name;
        int32_t type;
        const char* hex;
        std::vector<sPDBEntityKey> keys;
        std::vector<uint32_t> lengths;
    } cases[] = {
        {"pktIndication", 10, "04 00 00 22 00 08 00 01 02 00 02 00 10 00 00", {{14, 34, 1}}, {2}},
        {"netResponse", 14, "02 05 00 31 00 07 00 02 04 00 00 00 00 00", {{19, 49, 2}}, {4}},
        {"netRequest", 15, "00 01 00 02 00 04 00 11 01 00 01", {{18, 2, 17}}, {1}},
        {"ctrIndication", 30, "04 00 00 07 00 04 00 05 01 00 09", {{44, 7, 5}}, {1}},
        {"notAServiceType", 34, "00 01 00 02 00 04 00 11 01 00 01", {}, {}},
        {"invalidMessage", 15, "00 01 00 02 00 05 00 11 01 00 01", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = bytesOf(c.hex);
        const sProtocolBuffer message = blockOf(c.type, bytes);
        const std::vector<sPDBNavInput> inputs = SplitServiceMessage(message);
        // Each key's entity type follows GetEntityType for the block's type: type 10 gives 14 and
        // type 15 gives 18. Type 34 has no entity type, and the invalid case differs from
        // netRequest in one header byte; both give no inputs at all.
        ASSERT_EQ(inputs.size(), c.keys.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(inputs[i].key, c.keys[i]);
            EXPECT_EQ(inputs[i].length, c.lengths[i]);
            // Every value starts ten bytes into the block, so the inputs point into the message's
            // own bytes.
            EXPECT_EQ(inputs[i].value, message.GetData() + 10);
        }
    }
    // A default block has no data and gives no inputs.
    EXPECT_TRUE(SplitServiceMessage(sProtocolBuffer()).empty());
}

TEST(EntityTypes, FollowTheServicesAndTheirProtocolTypes)
{
    EXPECT_EQ(GetEntityType(true, 11), 12);
    EXPECT_EQ(GetEntityType(false, 10), 13);
    EXPECT_EQ(GetEntityType(true, 10), 14);
    EXPECT_EQ(GetEntityType(false, 14), 19);
    EXPECT_EQ(GetEntityType(true, 30), 44);
    EXPECT_EQ(GetEntityType(false, 33), 45);
    EXPECT_EQ(GetEntityType(false, 9), -1);
    EXPECT_EQ(GetEntityType(false, 34), -1);
    const int32_t services[] = {1, 2, 3, 4, 5, 6, 7, 224, 225, 226, 0, 227};
    // Entity types run in groups of three per service: type 44 gives (44 - 12) / 3 = 10, the
    // eleventh entry, service 0. Types 45 to 47 give 227, and types outside 12 to 47 give -1.
    for (int32_t type = 12; type <= 47; ++type) {
        EXPECT_EQ(GetEntityService(type), services[(type - 12) / 3]) << type;
    }
    EXPECT_EQ(GetEntityService(44), 0);
    EXPECT_EQ(GetEntityService(11), -1);
    EXPECT_EQ(GetEntityService(48), -1);
    EXPECT_EQ(MakeEntityKey(18, 2, 17), kRFEnable);
    EXPECT_EQ(MakeEnableInput(kRFEnable).valueText, L"1");
}

TEST_F(LibraryMessages, MessagesThatCannotBeMadeAsGivenAreNull)
{
    const struct {
        const char* name;
        std::vector<sPDBPackInput> inputs;
    } cases[] = {
        {"noInput", {}},
        {"twoMessageIDs", {{{18, 2, 17}, L"1"}, {{18, 3, 17}, L"1"}}},
        {"twoEntityTypes", {{{18, 2, 17}, L"1"}, {{19, 2, 17}, L"1"}}},
        {"entityTypeBelowTheServices", {{{11, 2, 17}, L""}}},
        {"entityTypeAboveTheServices", {{{48, 2, 17}, L""}}},
        {"twoValueKey", {{{18, 2}, L""}}},
        {"messageIDBeyond16Bits", {{{18, 65538, 17}, L""}}},
        {"tlvTypeBeyondAByte", {{{18, 2, 273}, L""}}},
        {"valueThatDoesNotPack", {{kRFEnable, L"256"}}},
        {"entityWithoutFields", {{{18, 2, 99}, L"1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageHex(PackServiceMessage(c.inputs, database_)), "null");
    }
}

TEST_F(LibraryMessages, AnEmptyValueTextIsATlvOfNoBytes)
{
    // An empty value text still adds a TLV, of length zero, ahead of the enable TLV.
    EXPECT_EQ(
        messageHex(PackServiceMessage({{kRFEnable, L""}, MakeEnableInput(kRFEnable)}, database_)),
        "00 01 00 02 00 07 00 11 00 00 11 01 00 01");
}

TEST_F(LibraryMessages, TheTlvAreaMustFitOneMessage)
{
    // 4156 TLVs of four bytes and three of three: 16633 bytes.
    std::vector<sPDBPackInput> inputs(4156, MakeEnableInput(kRFEnable));
    inputs.insert(inputs.end(), 3, sPDBPackInput{kRFEnable, L""});
    sSharedBuffer* largest = PackServiceMessage(inputs, database_);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(sProtocolBuffer(largest).GetSize(), kMaxSharedBufferSize);

    // One more three-byte TLV pushes the area past the largest buffer, so the whole pack returns
    // null.
    inputs.push_back({kRFEnable, L""});
    EXPECT_EQ(PackServiceMessage(inputs, database_), nullptr);
}

TEST(TerminatedAnsiEntities, AreSentWithoutTheirZero)
{
    cCoreDatabase database;
    // The five tables are fields, structs, entities and two empty ones. Struct 100 holds only
    // field 1, a terminated ANSI string, and struct 101 follows it with the eight-bit field 2.
    ASSERT_TRUE(loadTables(database, {"1^\"Name\"^0^0^11^0\n"
                                      "2^\"Other\"^8^0^2^0\n",
                                      "100^0^0^1^\"\"^-1^0^\"\"\n"
                                      "101^0^0^1^\"\"^-1^0^\"\"\n"
                                      "101^1^0^2^\"\"^-1^0^\"\"\n",
                                      "24^\"5,1\"^\"MSG/Set/Name\"^100^-1\n"
                                      "24^\"5,2\"^\"MSG/Set/Both\"^101^-1\n",
                                      "", ""}));
    EXPECT_EQ(messageHex(PackServiceMessage({{{24, 5, 1}, L"a"}}, database)),
              "00 01 00 05 00 04 00 01 01 00 61");
    EXPECT_EQ(messageHex(PackServiceMessage({{{24, 5, 1}, L"\"\""}}, database)),
              "00 01 00 05 00 03 00 01 00 00");
    // The zero after "a" stays when another field follows, so only a terminator that ends the TLV
    // is dropped.
    EXPECT_EQ(messageHex(PackServiceMessage({{{24, 5, 2}, L"a 7"}}, database)),
              "00 01 00 05 00 06 00 02 03 00 61 00 07");
}

}  // namespace
}  // namespace core
