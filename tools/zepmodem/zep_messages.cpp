/*
 * Encodes and checks the little-endian ZEP framing. Each message has a 7-byte header of flags,
 * transaction, message ID and TLV-area length. TLVs follow, each a 1-byte type, a 2-byte length
 * and the value. readRequest validates only the header, while message, tlv and resultTlv nest to
 * build replies. The hex helpers serve the log lines and the raw command.
 */
#include "tools/zepmodem/zep_messages.h"

namespace zepmodem {

namespace {

void putU16(std::string& bytes, uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

// The caller must make sure offset + 1 is within bytes.
uint16_t getU16(const std::string& bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

int hexDigit(char character)
{
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<RequestHeader> readRequest(const std::string& bytes)
{
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    const auto flags = static_cast<uint8_t>(bytes[0]);
    // Bit 0 and the response and indication bits must be clear. The length field at offset 5 must
    // equal the bytes after the header, so a 10-byte request must declare 3.
    if ((flags & (0x01 | kResponseFlag | kIndicationFlag)) != 0 ||
        getU16(bytes, 5) != bytes.size() - kHeaderSize) {
        return std::nullopt;
    }
    // The transaction is at offset 1 and the message ID at offset 3.
    return RequestHeader{getU16(bytes, 1), getU16(bytes, 3)};
}

std::string tlv(uint8_t type, const std::string& value)
{
    std::string bytes(1, static_cast<char>(type));
    putU16(bytes, static_cast<uint16_t>(value.size()));
    return bytes + value;
}

std::string resultTlv(uint16_t result, uint16_t error)
{
    std::string value;
    putU16(value, result);
    putU16(value, error);
    // Type 2 holds result then error, so resultTlv(1, 0x47) is 02 04 00 01 00 47 00.
    return tlv(0x02, value);
}

std::string rfInfoValue(const std::vector<RfInstance>& instances)
{
    // A count byte, then 5 bytes per instance: the radio, then the band and channel as 16-bit
    // values.
    std::string value(1, static_cast<char>(instances.size()));
    for (const RfInstance& instance : instances) {
        value.push_back(static_cast<char>(instance.radioInterface));
        putU16(value, instance.bandClass);
        putU16(value, instance.channel);
    }
    return value;
}

std::string message(uint8_t flags, uint16_t transaction, uint16_t messageId,
                    const std::string& tlvs)
{
    std::string bytes(1, static_cast<char>(flags));
    putU16(bytes, transaction);
    putU16(bytes, messageId);
    putU16(bytes, static_cast<uint16_t>(tlvs.size()));
    return bytes + tlvs;
}

std::string toHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        // Lower case, high nibble first.
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::string> fromHex(const std::string& text)
{
    // An odd length, or any character that is not a hex digit, rejects the whole text.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace zepmodem
