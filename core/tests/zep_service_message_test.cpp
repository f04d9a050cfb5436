/*
 * Tests how sZEPServiceBuffer validates messages and how MakeServiceMessage builds them. A message
 * is a 7-byte header (a flags byte, then little-endian 16-bit transaction, message ID and TLV area
 * length), followed by TLVs, each a type byte, a 16-bit length and a value. A table of hex
 * messages, each with the protocol type of its buffer, is checked against the validity and TLV
 * count it should give. Further tests cover the size limits, reading the result TLV, the bytes and
 * types of made messages, and each service's protocol types.
 */
#include "core/zep_service_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads two hex digits per byte. A trailing odd digit is ignored.
std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Copies the bytes into a new shared buffer tagged with the given protocol type.
sSharedBuffer* blockOf(int32_t type, const std::vector<uint8_t>& bytes)
{
    return new sSharedBuffer(type, static_cast<uint32_t>(bytes.size()), bytes.data());
}

struct MessageCase {
    const char* name;
    int32_t type;
    std::string hex;  // header fields separated by nothing; see the names
    bool valid;
    // How many TLVs the parsed message should yield; 0 for every invalid case.
    size_t tlvs;
};

// Requests carry transmit types (odd: 11, 15, 33) and responses and indications carry receive
// types (even: 10, 14). Flag bit 0x01 is reserved, 0x02 marks a response, 0x04 an indication, and
// bits 0xF8 are not examined. The length cases change the TLV area length or a TLV's length by one
// byte either way.
const MessageCase kMessages[] = {
    {"RequestWithoutTLVs", 11, "00010022000000", true, 0},
    {"RequestWithTwoTLVsOneEmpty", 33,
     "000100220007000101"
     "00aa020000",
     true, 2},
    {"IndicationWithTransactionZero", 10, "04000022000000", true, 0},
    {"ResponseWithResult", 14, "0205003100070002040000000000", true, 1},
    {"UnexaminedFlagBits", 11, "f8010022000000", true, 0},
    {"RequestWithTransactionZero", 11, "00000022000000", false, 0},
    {"ResponseAndIndicationTogether", 10, "06010022000000", false, 0},
    {"ReservedFlag", 11, "01010022000000", false, 0},
    {"ReservedFlagOnAResponse", 10, "03010022000000", false, 0},
    {"ResponseWithTransmitType", 15, "02010022000000", false, 0},
    {"RequestWithReceiveType", 14, "00010022000000", false, 0},
    {"TypeBelowTheServices", 9, "00010022000000", false, 0},
    {"TypeAboveTheServices", 34, "00010022000000", false, 0},
    {"ShorterThanAHeader", 11, "000100220000", false, 0},
    {"AreaLengthOneShort", 11, "000100220003000100aa", false, 0},
    {"AreaLengthOneBeyond", 11, "000100220005000100aa", false, 0},
    {"LastValueRunsOnePast", 11, "00010022000400010200aa", false, 0},
    {"OneStrayByte", 11, "0001002200010001", false, 0},
    {"TwoStrayBytesAfterATLV", 11,
     "000100220005000100"
     "00ffff",
     false, 0},
};

// Lets gtest print a case by its name instead of by its raw bytes.
void PrintTo(const MessageCase& test, std::ostream* stream)
{
    *stream << test.name;
}

class ServiceMessageValidation : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ServiceMessageValidation, FollowsEveryRule)
{
    const MessageCase& test = GetParam();
    const std::vector<uint8_t> bytes = bytesOf(test.hex);
    const sZEPServiceBuffer message(blockOf(test.type, bytes));
    EXPECT_EQ(message.IsValid(), test.valid);
    ASSERT_EQ(message.GetTLVs().size(), test.tlvs);
    if (test.valid) {
        // Every valid case has message ID 0x22 except ResponseWithResult, whose ID is 0x31, which
        // is 0x22 + 0xF.
        EXPECT_EQ(message.GetMessageID(), 0x22 + (test.hex.substr(6, 2) == "31" ? 0xF : 0));
        for (const uint8_t* tlv : message.GetTLVs()) {
            EXPECT_GE(tlv, message.GetData() + kZEPHeaderSize);
            EXPECT_LT(tlv, message.GetData() + message.GetSize());
        }
    } else {
        // An invalid message gives no header values: ID -1, transaction 0 and no response flag.
        EXPECT_EQ(message.GetMessageID(), -1);
        EXPECT_EQ(message.GetTransactionID(), 0);
        EXPECT_FALSE(message.IsResponse());
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ServiceMessageValidation, ::testing::ValuesIn(kMessages),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ServiceMessageTest, TheLargestMessageIsValidAndOneByteMoreIsNot)
{
    // Area length 0x40F9 (16633) holds one TLV of 3 header bytes plus 0x40F6 (16630) value bytes.
    // With the 7-byte header that is 16640 bytes, the size the resize below pads to.
    std::vector<uint8_t> largest = bytesOf("00010022"
                                           "00f940"
                                           "01"
                                           "f640");
    largest.resize(kMaxSharedBufferSize, 0xEE);
    EXPECT_TRUE(sZEPServiceBuffer(blockOf(11, largest)).IsValid());
    EXPECT_EQ(sZEPServiceBuffer(blockOf(11, largest)).GetTLVs().size(), 1u);
    largest.push_back(0xEE);
    sSharedBuffer* oversized = blockOf(11, largest);
    EXPECT_FALSE(sZEPServiceBuffer(oversized).IsValid());
    oversized->Release();
}

// Only a response whose result TLV (type 2) holds four bytes yields a result. The request and the
// two-byte TLV both fail and leave `result` untouched.
TEST(ServiceMessageTest, GetResultNeedsAResponseWithAFourByteResultTLV)
{
    uint32_t result = 77;
    uint32_t error = 77;
    EXPECT_FALSE(sZEPServiceBuffer(blockOf(11, bytesOf("0001002200070002040001001a00")))
                     .GetResult(result, error));
    EXPECT_FALSE(sZEPServiceBuffer(blockOf(14, bytesOf("02010022000500020200"
                                                       "0100")))
                     .GetResult(result, error));
    EXPECT_EQ(result, 77u);
    // The area is 20 bytes: a 6-byte TLV of type 1 and then two result TLVs. The first result TLV
    // is the one read, giving result 1 and error 0x1A.
    const sZEPServiceBuffer response(blockOf(14, bytesOf("020100220014000103"
                                                         "00aabbcc"
                                                         "02040001001a00"
                                                         "02040000000000")));
    ASSERT_TRUE(response.IsValid());
    EXPECT_TRUE(response.GetResult(result, error));
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(error, 0x1Au);
    EXPECT_TRUE(response.IsResponse());
    EXPECT_EQ(response.GetTransactionID(), 1);
}

TEST(ServiceMessageTest, MakesRequestsResponsesAndIndications)
{
    struct Case {
        bool response;
        bool indication;
        uint8_t flags;
        int32_t type;
    };
    // A response gets flags 0x02 and an indication 0x04; when both are asked for, only the
    // response flag is set. Requests take the NET service's transmit type 15, the others its
    // receive type 14.
    const Case cases[] = {{false, false, 0x00, 15},
                          {true, false, 0x02, 14},
                          {false, true, 0x04, 14},
                          {true, true, 0x02, 14}};
    const uint8_t payload[] = {0x11, 0x01, 0x00, 0x01};
    for (const Case& test : cases) {
        sSharedBuffer* made = MakeServiceMessage(sizeof payload, eZEPServiceNET, 2, test.response,
                                                 test.indication, payload);
        ASSERT_NE(made, nullptr);
        const std::vector<uint8_t> bytes(made->Data(), made->Data() + made->Size());
        // Made messages carry transaction 1, message ID 2 and area length 4.
        EXPECT_EQ(bytes, (std::vector<uint8_t>{test.flags, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x11,
                                               0x01, 0x00, 0x01}));
        EXPECT_EQ(made->Type(), test.type);
        EXPECT_EQ(made->RefCount(), 0u);
        EXPECT_TRUE(sZEPServiceBuffer(made).IsValid());
    }
}

TEST(ServiceMessageTest, APayloadThatFitsNoMessageIsRefused)
{
    const std::vector<uint8_t> payload(kMaxZEPTLVAreaSize + 1, 0);
    sSharedBuffer* largest =
        MakeServiceMessage(kMaxZEPTLVAreaSize, 1, 34, false, false, payload.data());
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->Size(), kMaxSharedBufferSize);
    // The area length bytes are 0x40F9 little-endian, the largest TLV area, and the message is
    // exactly the largest buffer.
    EXPECT_EQ(largest->Data()[5], 0xF9);
    EXPECT_EQ(largest->Data()[6], 0x40);
    largest->Release();
    EXPECT_EQ(MakeServiceMessage(kMaxZEPTLVAreaSize + 1, 1, 34, false, false, payload.data()),
              nullptr);
}

TEST(ServiceMessageTest, ANullPayloadMakesAnEmptyTLVArea)
{
    // With a null payload the size argument is ignored, so the area length is 0.
    sSharedBuffer* made = MakeServiceMessage(100, 1, 34, false, false, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(made->Data(), made->Data() + made->Size()),
              (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x22, 0x00, 0x00, 0x00}));
    made->Release();
}

TEST(ServiceMessageTest, ServicesHaveTheirProtocolTypes)
{
    EXPECT_EQ(GetServiceProtocolType(3, true), 15);
    EXPECT_EQ(GetServiceProtocolType(0, false), 30);
    EXPECT_EQ(GetServiceProtocolType(4, false), 16);
    EXPECT_EQ(GetServiceProtocolType(227, true), 33);
    EXPECT_EQ(GetServiceProtocolType(8, false), -1);
    for (int32_t type = 0; type < 40; ++type) {
        // Receive types are the even numbers from 10 to 32 and transmit types the odd numbers from
        // 11 to 33.
        EXPECT_EQ(IsReceiveType(type), type >= 10 && type <= 32 && type % 2 == 0) << type;
        EXPECT_EQ(IsTransmitType(type), type >= 11 && type <= 33 && type % 2 == 1) << type;
    }
}

}  // namespace
