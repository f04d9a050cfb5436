// The ZEP service message: a 7-byte header (control flags, transaction ID,
// message ID, TLV area length) and TLVs of type, length and value,
// little-endian throughout; the services and the protocol types that tie
// messages to them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/shared_buffer.h"

enum eZEPService : int32_t {
    eZEPServiceCTR = 0,
    eZEPServicePKT = 1,
    eZEPServiceDEV = 2,
    eZEPServiceNET = 3,
    eZEPServiceMSG = 5,
    eZEPServiceLOC = 6,
    eZEPServiceAUT = 7,
    eZEPServiceCRD = 224,
    eZEPServiceRMG = 225,
    eZEPServiceOTA = 226,
    eZEPServiceXDM = 227,
};

// Per service an even receive type (from the modem) and the next odd
// transmit type (to it).
enum eProtocolType : int32_t {
    eProtocolTypeFirst = 10,
    eProtocolTypeLast = 33,
};

inline constexpr uint32_t kZEPHeaderSize = 7;
inline constexpr uint32_t kZEPTLVHeaderSize = 3;
// A message fills at most the largest block.
inline constexpr uint32_t kMaxZEPTLVAreaSize = kMaxSharedBufferSize - kZEPHeaderSize;

inline constexpr uint8_t kZEPFlagReserved = 0x01;
inline constexpr uint8_t kZEPFlagResponse = 0x02;
inline constexpr uint8_t kZEPFlagIndication = 0x04;
inline constexpr uint8_t kZEPResultTLV = 0x02;

// The service's receive type, plus 1 for its transmit type; -1 for a
// number that is no service.
int32_t GetServiceProtocolType(int32_t service, bool transmit);
bool IsReceiveType(int32_t type);
bool IsTransmitType(int32_t type);

// A handle validated as a service message, with the positions of its TLVs.
class sZEPServiceBuffer : public sProtocolBuffer {
public:
    // Makes the handle and validates it.
    explicit sZEPServiceBuffer(sSharedBuffer* buffer);

    // Checks every rule of the format; fills the TLV list.
    bool Validate() override;

    bool IsResponse() const;
    uint16_t GetTransactionID() const;
    int32_t GetMessageID() const;
    // Pointers to each TLV's type byte, in message order; good while the
    // handle holds its block.
    std::vector<const uint8_t*> GetTLVs() const { return mTLVs; }
    // The first result TLV (type 2, length 4) of a valid response: result
    // and error. False, outputs untouched, when there is none.
    bool GetResult(uint32_t& result, uint32_t& error) const;

private:
    std::vector<const uint8_t*> mTLVs;
};

// A new message (count 0, owned by the caller) with transaction ID 1, the
// flags of a response or else an indication or else a request, the payload
// as its TLV area, and the service's transmit type for a request and its
// receive type otherwise. A null payload makes an empty TLV area. Null when
// the payload does not fit a message (over kMaxZEPTLVAreaSize bytes: a cut
// TLV area would be a broken message) or memory runs out.
sSharedBuffer* MakeServiceMessage(uint32_t payloadLength, int32_t service, uint16_t messageID,
                                  bool isResponse, bool isIndication, const uint8_t* payload);
