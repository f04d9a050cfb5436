/*
 * Reads and writes ZEP service messages and maps each service to the pair of protocol types its
 * messages travel under. The constructor runs validation once. It checks the header, checks
 * direction against type, and checks the declared TLV area length, then records where each TLV
 * starts so the accessors read fields without parsing again. A failed check leaves the handle
 * invalid with no TLVs. MakeServiceMessage builds the block these checks accept, with a
 * transaction ID that the protocol server overwrites when the request goes out.
 */
#include "core/zep_service_message.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

struct ServiceTypes {
    int32_t service;
    int32_t receiveType;
};

// Receive types are the twelve even numbers 10 to 32, one per service; the transmit type is one
// more, so service 224 receives as 24 and transmits as 25.
constexpr ServiceTypes kServiceTypes[] = {
    {0, 30}, {1, 10}, {2, 12},   {3, 14},   {4, 16},   {5, 18},
    {6, 20}, {7, 22}, {224, 24}, {225, 26}, {226, 28}, {227, 32},
};

uint16_t readU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void writeU16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int32_t GetServiceProtocolType(int32_t service, bool transmit)
{
    for (const ServiceTypes& entry : kServiceTypes) {
        if (entry.service == service) {
            return entry.receiveType + (transmit ? 1 : 0);
        }
    }
    return -1;
}

bool IsReceiveType(int32_t type)
{
    // Any even type in the range counts, exactly the table's receive types; Validate checks a
    // message's direction against this, not against its service.
    return type >= 10 && type <= 32 && type % 2 == 0;
}

bool IsTransmitType(int32_t type)
{
    return type >= 11 && type <= 33 && type % 2 == 1;
}

sZEPServiceBuffer::sZEPServiceBuffer(sSharedBuffer* buffer) : sProtocolBuffer(buffer)
{
    Validate();
}

bool sZEPServiceBuffer::Validate()
{
    // Cleared first, so a validation that fails keeps no TLV pointers or validity from an earlier
    // one.
    mTLVs.clear();
    mbValid = false;
    if (!sProtocolBuffer::Validate()) {
        return false;
    }
    // Reset after the base check, so the flag is true only once every rule below holds.
    mbValid = false;
    const int32_t type = mpBuffer->Type();
    const uint8_t* const data = mpBuffer->Data();
    const uint32_t size = mpBuffer->Size();
    if (type < eProtocolTypeFirst || type > eProtocolTypeLast || size < kZEPHeaderSize) {
        return false;
    }
    const uint8_t flags = data[0];
    const bool response = (flags & kZEPFlagResponse) != 0;
    const bool indication = (flags & kZEPFlagIndication) != 0;
    // The reserved bit must be clear, a message cannot be both response and indication, and only
    // an indication may carry transaction ID 0.
    if ((flags & kZEPFlagReserved) != 0 || (response && indication) ||
        (!indication && readU16(data + 1) == 0)) {
        return false;
    }
    // Messages from the modem (responses, indications) need an even receive type; requests need an
    // odd transmit type.
    if ((response || indication) ? !IsReceiveType(type) : !IsTransmitType(type)) {
        return false;
    }
    const uint32_t area = readU16(data + 5);
    // The declared area must fill the block exactly: a 20-byte block must declare 13.
    if (area != size - kZEPHeaderSize) {
        return false;
    }
    uint32_t total = 0;
    while (total < area) {
        // Example: an area of 10 holding a TLV of length 4 leaves 3 bytes, enough only for a
        // second TLV of length 0; 1 or 2 bytes left would fail.
        const uint8_t* tlv = data + kZEPHeaderSize + total;
        // Lengths are checked before they are added: the area is at most
        // 16633 bytes, so neither sum can overflow.
        if (area - total < kZEPTLVHeaderSize ||
            readU16(tlv + 1) > area - total - kZEPTLVHeaderSize) {
            mTLVs.clear();
            return false;
        }
        mTLVs.push_back(tlv);
        total += kZEPTLVHeaderSize + readU16(tlv + 1);
    }
    mbValid = true;
    return true;
}

bool sZEPServiceBuffer::IsResponse() const
{
    return IsValid() && (mpBuffer->Data()[0] & kZEPFlagResponse) != 0;
}

uint16_t sZEPServiceBuffer::GetTransactionID() const
{
    return IsValid() ? readU16(mpBuffer->Data() + 1) : 0;
}

int32_t sZEPServiceBuffer::GetMessageID() const
{
    return IsValid() ? readU16(mpBuffer->Data() + 3) : -1;
}

bool sZEPServiceBuffer::GetResult(uint32_t& result, uint32_t& error) const
{
    if (!IsResponse()) {
        return false;
    }
    for (const uint8_t* tlv : mTLVs) {
        // Only a length-4 value is taken: result from its first two bytes, error from the next
        // two, both little-endian, widened to 32 bits.
        if (tlv[0] == kZEPResultTLV && readU16(tlv + 1) == 4) {
            result = readU16(tlv + 3);
            error = readU16(tlv + 5);
            return true;
        }
    }
    return false;
}

sSharedBuffer* MakeServiceMessage(uint32_t payloadLength, int32_t service, uint16_t messageID,
                                  bool isResponse, bool isIndication, const uint8_t* payload)
{
    // A null payload overrides payloadLength, so nothing is copied and the area is declared empty.
    const uint32_t length = payload != nullptr ? payloadLength : 0;
    if (length > kMaxZEPTLVAreaSize) {
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length + kZEPHeaderSize]);
    if (!block) {
        return nullptr;
    }
    // Response wins when both flags are asked for, so the block never carries both bits, which
    // Validate would reject.
    block[0] = isResponse ? kZEPFlagResponse : (isIndication ? kZEPFlagIndication : 0);
    // ID 1 keeps the rule that a request's ID is not 0; EncodeTx replaces it when the request is
    // sent.
    writeU16(&block[1], 1);
    writeU16(&block[3], messageID);
    writeU16(&block[5], static_cast<uint16_t>(length));
    if (length > 0) {
        std::memcpy(&block[kZEPHeaderSize], payload, length);
    }
    // A request travels to the modem and so takes the transmit type; responses and indications
    // take the receive type, as Validate demands.
    const bool request = !isResponse && !isIndication;
    sSharedBuffer* message = sSharedBuffer::Attach(length + kZEPHeaderSize, block,
                                                   GetServiceProtocolType(service, request));
    return message;
}
