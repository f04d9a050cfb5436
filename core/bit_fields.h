// Reading and writing message fields bit by bit. A field starts at any bit
// and is 1 to 64 bits wide; each struct says whether its bits run least
// significant bit first (LSB order) or most significant bit first (MSB
// order).
//
// Position p of a buffer lies in byte p / 8; in LSB order it is bit p % 8
// of that byte, in MSB order bit 7 - p % 8. An n-bit value at an offset has
// its bit 0 at the offset in LSB order and its bit n - 1 there in MSB
// order, so a byte-aligned 16-bit value is little-endian in LSB order and
// big-endian in MSB order.
//
// Every routine answers kBitsSuccess (the offset has advanced by n),
// kBitsInvalidParameter or kBitsNoRoom; on anything but success nothing is
// read or written and the offset stays. They allocate nothing.
#pragma once

#include <cstdint>

namespace core {

inline constexpr uint32_t kBitsSuccess = 0;
inline constexpr uint32_t kBitsInvalidParameter = 87;
// Not enough room to write, or not enough data to read.
inline constexpr uint32_t kBitsNoRoom = 8;

// The widest value a routine moves at once.
inline constexpr uint32_t kMaxFieldBits = 64;

// A read position over received bytes; the bit order is set by its owner.
struct sBitReadState {
    const uint8_t* data = nullptr;  // not owned
    uint32_t offset = 0;
    uint32_t size = 0;  // valid bits
    bool lsb = true;
};

// Offset 0; with data, the data and its size in bits. Null data leaves the
// state empty (no data, size 0).
void InitBitReadState(sBitReadState& state, const uint8_t* data, uint32_t size);

// A write position over a buffer its owner zero-filled. `highest` is the
// furthest offset written or moved to; the packed length comes from it.
struct sBitWriteState {
    uint8_t* buffer = nullptr;  // not owned
    uint32_t offset = 0;
    uint32_t highest = 0;
    uint32_t size = 0;  // capacity in bits
    bool lsb = true;
};

// Readers: n from 1 to the output's width (else kBitsInvalidParameter);
// fewer than n bits between the offset and the size answers kBitsNoRoom.
// The value is zero-extended.
uint32_t ReadBitsU8(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                    uint8_t& value, bool lsb);
uint32_t ReadBitsU16(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     uint16_t& value, bool lsb);
uint32_t ReadBitsU32(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     uint32_t& value, bool lsb);
uint32_t ReadBitsU64(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     uint64_t& value, bool lsb);

// Signed readers: bit n - 1 of what was read is copied up to the top of the
// output (the three bits 101 read as -3).
uint32_t ReadBitsS8(sBitReadState& state, uint32_t n, int8_t& value);
uint32_t ReadBitsS16(sBitReadState& state, uint32_t n, int16_t& value);
uint32_t ReadBitsS32(sBitReadState& state, uint32_t n, int32_t& value);
uint32_t ReadBitsS64(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     int64_t& value, bool lsb);

// Writers: the value's bits 0 .. n - 1 are ORed into the buffer (bits
// already 1 stay 1); for n beyond the value's own width the further bits
// are copies of the sign bit (signed values) or zero (unsigned ones). An
// offset equal to the size answers kBitsInvalidParameter, one beyond it or
// fewer than n bits of room kBitsNoRoom, and n above kMaxFieldBits
// kBitsInvalidParameter. n = 0 below the size writes nothing and succeeds.
uint32_t WriteBitsS8(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int8_t value,
                     bool lsb);
uint32_t WriteBitsS16(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int16_t value,
                      bool lsb);
uint32_t WriteBitsS32(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int32_t value,
                      bool lsb);
uint32_t WriteBitsS64(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int64_t value,
                      bool lsb);
uint32_t WriteBitsU8(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint8_t value,
                     bool lsb);
uint32_t WriteBitsU16(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint16_t value,
                      bool lsb);
uint32_t WriteBitsU32(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint32_t value,
                      bool lsb);
uint32_t WriteBitsU64(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint64_t value,
                      bool lsb);

// Writers over a write state that, on success, raise its highest offset to
// the new offset.
uint32_t PutBitsS32(int32_t value, uint32_t n, sBitWriteState& state);
uint32_t PutBitsS64(int64_t value, uint32_t n, sBitWriteState& state);
uint32_t PutBitsU8(uint8_t value, uint32_t n, sBitWriteState& state);
uint32_t PutBitsU32(uint32_t value, uint32_t n, sBitWriteState& state);
uint32_t PutBitsU64(uint64_t value, uint32_t n, sBitWriteState& state);

// For callers of a writer that has no tracked form.
inline void RaiseHighestOffset(sBitWriteState& state)
{
    if (state.offset > state.highest) {
        state.highest = state.offset;
    }
}

}  // namespace core
