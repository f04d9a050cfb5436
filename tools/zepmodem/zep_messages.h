// The modem side of ZEP service messages: reading a request's header and
// building responses and indications, little-endian throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zepmodem {

inline constexpr uint8_t kResponseFlag = 0x02;
inline constexpr uint8_t kIndicationFlag = 0x04;
inline constexpr size_t kHeaderSize = 7;

struct RequestHeader {
    uint16_t transaction = 0;
    uint16_t messageId = 0;
};

// The header of a well-formed request: flags without the reserved,
// response and indication bits, and a TLV area length that matches.
std::optional<RequestHeader> readRequest(const std::string& bytes);

struct RfInstance {
    uint8_t radioInterface = 0;
    uint16_t bandClass = 0;
    uint16_t channel = 0;
};

// TLV values.
std::string tlv(uint8_t type, const std::string& value);
std::string resultTlv(uint16_t result, uint16_t error);
std::string rfInfoValue(const std::vector<RfInstance>& instances);

std::string message(uint8_t flags, uint16_t transaction, uint16_t messageId,
                    const std::string& tlvs);

std::string toHex(const std::string& bytes);
std::optional<std::string> fromHex(const std::string& text);

}  // namespace zepmodem
