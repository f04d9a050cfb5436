/*
 * Implements the header's bit-field readers and writers on top of three helpers. checkRead checks
 * a read's arguments and room, gatherBits assembles the value, and scatterBits checks room and ORs
 * bits into the buffer. The typed entry points only widen or narrow. Unsigned values are
 * zero-extended, signed ones are widened through int64_t so copies of the sign fill the bits above
 * their width, and signed reads sign-extend from bit n - 1. The Put forms go through putBits,
 * which raises the write state's highest offset after each success.
 */
#include "core/bit_fields.h"

namespace core {

namespace {

// Entry n has its low n bits set; entry 3 is 7, binary 111.
constexpr uint8_t kLowBitMasks[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

// The room is measured as size - offset, never offset + n, so that no sum
// can wrap past 2^32.
uint32_t checkRead(uint32_t size, const uint8_t* data, uint32_t n, uint32_t offset, uint32_t width)
{
    // The width check rejects n = 9 for ReadBitsU8. Null data with size 0 passes here and then
    // answers kBitsNoRoom below.
    if (n == 0 || n > width || (data == nullptr && size != 0)) {
        return kBitsInvalidParameter;
    }
    // Testing offset >= size first keeps the subtraction from wrapping. With size 16, offset 10
    // and n 8, only 6 bits remain, so the answer is kBitsNoRoom.
    if (offset >= size || size - offset < n) {
        return kBitsNoRoom;
    }
    return kBitsSuccess;
}

uint32_t bitInByte(uint32_t position, bool lsb)
{
    // Position 11 is bit 3 of byte 1 in LSB order and bit 4 in MSB order.
    return lsb ? position % 8 : 7 - position % 8;
}

// The n bits at the offset as a value, n from 1 to 64 and the room checked.
uint64_t gatherBits(const uint8_t* data, uint32_t offset, uint32_t n, bool lsb)
{
    if (lsb) {
        const uint32_t shift = offset % 8;
        // A field inside one byte is a shift and a mask. Offset 10 with n 4 reads (data[1] >> 2) &
        // 15.
        if (shift + n <= 8) {
            return (data[offset / 8] >> shift) & kLowBitMasks[n];
        }
        // Whole aligned bytes are taken highest byte first, so the first byte ends up lowest.
        // Sixteen bits at offset 8 give data[2] << 8 | data[1].
        if (shift == 0 && n % 8 == 0) {
            uint64_t value = 0;
            for (uint32_t i = n / 8; i-- > 0;) {
                value = (value << 8) | data[offset / 8 + i];
            }
            return value;
        }
    }
    // In LSB order bit k lands at bit k. In MSB order each bit is shifted in, so the first bit
    // read becomes bit n - 1.
    uint64_t value = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t position = offset + k;
        const uint64_t bit = (data[position / 8] >> bitInByte(position, lsb)) & 1u;
        if (lsb) {
            value |= bit << k;
        } else {
            value = (value << 1) | bit;
        }
    }
    return value;
}

template <typename Unsigned>
uint32_t readUnsigned(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                      Unsigned& value, bool lsb)
{
    const uint32_t result = checkRead(size, data, n, offset, sizeof(Unsigned) * 8);
    if (result == kBitsSuccess) {
        // The narrowing cast loses nothing, since checkRead held n to the output's width.
        value = static_cast<Unsigned>(gatherBits(data, offset, n, lsb));
        offset += n;
    }
    return result;
}

// Copies bit n - 1 of an n-bit value up to bit 63.
uint64_t signExtend(uint64_t value, uint32_t n)
{
    // At n = 64 the top bit is already in place, and a shift by 64 would be undefined. For n = 3
    // and 101, the bits from 3 up are set, giving -3.
    if (n < 64 && ((value >> (n - 1)) & 1u) != 0) {
        value |= ~uint64_t{0} << n;
    }
    return value;
}

template <typename Signed>
uint32_t readSigned(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset, Signed& value,
                    bool lsb)
{
    const uint32_t result = checkRead(size, data, n, offset, sizeof(Signed) * 8);
    if (result == kBitsSuccess) {
        const uint64_t bits = signExtend(gatherBits(data, offset, n, lsb), n);
        // The sign-extended bits fit Signed, because n is no wider than its width.
        value = static_cast<Signed>(static_cast<int64_t>(bits));
        offset += n;
    }
    return result;
}

// `bits` already holds the value widened to 64 bits as its type asks.
uint32_t scatterBits(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint64_t bits,
                     bool lsb)
{
    // n = 0 passes this check, but an offset equal to the size does not, even for n = 0.
    if (n > kMaxFieldBits || offset == size || buffer == nullptr) {
        return kBitsInvalidParameter;
    }
    // offset > size is tested before the subtraction so that it cannot wrap.
    if (offset > size || size - offset < n) {
        return kBitsNoRoom;
    }
    for (uint32_t k = 0; k < n; ++k) {
        // Zero bits are skipped, so the buffer must start zeroed for them to read back as zero.
        if (((bits >> k) & 1u) == 0) {
            continue;
        }
        // In MSB order bit 0 goes last. With n = 3, k = 0 lands at offset + 2.
        const uint32_t position = lsb ? offset + k : offset + (n - 1 - k);
        buffer[position / 8] |= static_cast<uint8_t>(1u << bitInByte(position, lsb));
    }
    offset += n;
    return kBitsSuccess;
}

uint64_t widenSigned(int64_t value)
{
    // The conversion is modular, so -1 becomes all 64 bits set. WriteBitsS8 of -1 with n = 12
    // therefore writes twelve ones.
    return static_cast<uint64_t>(value);
}

uint32_t putBits(uint64_t bits, uint32_t n, sBitWriteState& state)
{
    const uint32_t result = scatterBits(state.size, state.offset, state.buffer, n, bits, state.lsb);
    if (result == kBitsSuccess) {
        // highest moves only on success, and only upward.
        RaiseHighestOffset(state);
    }
    return result;
}

}  // namespace

// lsb is left as it was, so the owner sets it. With null data the size is 0, and every later read
// answers kBitsNoRoom.
void InitBitReadState(sBitReadState& state, const uint8_t* data, uint32_t size)
{
    state.offset = 0;
    if (data != nullptr) {
        state.data = data;
        state.size = size;
    } else {
        state.data = nullptr;
        state.size = 0;
    }
}

uint32_t ReadBitsU8(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                    uint8_t& value, bool lsb)
{
    return readUnsigned(size, data, n, offset, value, lsb);
}

uint32_t ReadBitsU16(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     uint16_t& value, bool lsb)
{
    return readUnsigned(size, data, n, offset, value, lsb);
}

uint32_t ReadBitsU32(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     uint32_t& value, bool lsb)
{
    return readUnsigned(size, data, n, offset, value, lsb);
}

uint32_t ReadBitsU64(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     uint64_t& value, bool lsb)
{
    return readUnsigned(size, data, n, offset, value, lsb);
}

// The state's offset is passed by reference, so a successful read advances the state itself.
uint32_t ReadBitsS8(sBitReadState& state, uint32_t n, int8_t& value)
{
    return readSigned(state.size, state.data, n, state.offset, value, state.lsb);
}

uint32_t ReadBitsS16(sBitReadState& state, uint32_t n, int16_t& value)
{
    return readSigned(state.size, state.data, n, state.offset, value, state.lsb);
}

uint32_t ReadBitsS32(sBitReadState& state, uint32_t n, int32_t& value)
{
    return readSigned(state.size, state.data, n, state.offset, value, state.lsb);
}

uint32_t ReadBitsS64(uint32_t size, const uint8_t* data, uint32_t n, uint32_t& offset,
                     int64_t& value, bool lsb)
{
    return readSigned(size, data, n, offset, value, lsb);
}

// The int8_t is widened to int64_t first, so copies of its sign fill any n up to 64.
uint32_t WriteBitsS8(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int8_t value,
                     bool lsb)
{
    return scatterBits(size, offset, buffer, n, widenSigned(value), lsb);
}

uint32_t WriteBitsS16(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int16_t value,
                      bool lsb)
{
    return scatterBits(size, offset, buffer, n, widenSigned(value), lsb);
}

uint32_t WriteBitsS32(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int32_t value,
                      bool lsb)
{
    return scatterBits(size, offset, buffer, n, widenSigned(value), lsb);
}

uint32_t WriteBitsS64(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, int64_t value,
                      bool lsb)
{
    return scatterBits(size, offset, buffer, n, widenSigned(value), lsb);
}

// Unsigned values widen with zeros, so bits above 8 are written as 0.
uint32_t WriteBitsU8(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint8_t value,
                     bool lsb)
{
    return scatterBits(size, offset, buffer, n, value, lsb);
}

uint32_t WriteBitsU16(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint16_t value,
                      bool lsb)
{
    return scatterBits(size, offset, buffer, n, value, lsb);
}

uint32_t WriteBitsU32(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint32_t value,
                      bool lsb)
{
    return scatterBits(size, offset, buffer, n, value, lsb);
}

uint32_t WriteBitsU64(uint32_t size, uint32_t& offset, uint8_t* buffer, uint32_t n, uint64_t value,
                      bool lsb)
{
    return scatterBits(size, offset, buffer, n, value, lsb);
}

// Signed values are widened with their sign, like the WriteBitsS forms.
uint32_t PutBitsS32(int32_t value, uint32_t n, sBitWriteState& state)
{
    return putBits(widenSigned(value), n, state);
}

uint32_t PutBitsS64(int64_t value, uint32_t n, sBitWriteState& state)
{
    return putBits(widenSigned(value), n, state);
}

uint32_t PutBitsU8(uint8_t value, uint32_t n, sBitWriteState& state)
{
    return putBits(value, n, state);
}

uint32_t PutBitsU32(uint32_t value, uint32_t n, sBitWriteState& state)
{
    return putBits(value, n, state);
}

uint32_t PutBitsU64(uint64_t value, uint32_t n, sBitWriteState& state)
{
    return putBits(value, n, state);
}

}  // namespace core
