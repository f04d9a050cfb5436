// The bit readers and writers against a reference that moves one bit at a
// time: any buffer, size, offset, width, value and bit order. The results,
// the values read, the offsets and every byte of the buffer must agree,
// and a refused call must change nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "core/bit_fields.h"

namespace {

using core::kBitsInvalidParameter;
using core::kBitsNoRoom;
using core::kBitsSuccess;

// Index of the bit inside its byte. LSB order counts up from bit 0 and MSB order down from bit 7;
// position 10 is bit 2 of byte 1 with LSB order, bit 5 with MSB order.
uint32_t bitInByte(uint32_t position, bool lsb)
{
    return lsb ? position % 8 : 7 - position % 8;
}

// The value's bit k lies at offset + k (LSB order) or offset + n - 1 - k.
uint32_t positionOf(uint32_t offset, uint32_t n, uint32_t k, bool lsb)
{
    // For offset 3 and n 4, value bit 0 sits at position 3 with LSB order and at position 6 with
    // MSB order.
    return lsb ? offset + k : offset + n - 1 - k;
}

// A bad width is reported before a lack of room, and zero bits count as a bad width. The sum is
// taken in 64 bits so a large offset cannot wrap past the check.
uint32_t expectedRead(uint32_t size, uint32_t offset, uint32_t n, uint32_t width)
{
    if (n == 0 || n > width) {
        return kBitsInvalidParameter;
    }
    if (uint64_t{offset} + n > size) {
        return kBitsNoRoom;
    }
    return kBitsSuccess;
}

uint64_t referenceRead(const std::vector<uint8_t>& buffer, uint32_t offset, uint32_t n, bool lsb,
                       bool isSigned)
{
    uint64_t value = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t position = positionOf(offset, n, k, lsb);
        value |= uint64_t((buffer[position / 8] >> bitInByte(position, lsb)) & 1u) << k;
    }
    // Sign extension when the top read bit is set: n 4 with bits 1010 gives 0xFFFFFFFFFFFFFFFA. At
    // n 64 the value already fills every bit.
    if (isSigned && n < 64 && ((value >> (n - 1)) & 1u) != 0) {
        for (uint32_t k = n; k < 64; ++k) {
            value |= uint64_t{1} << k;
        }
    }
    return value;
}

void check(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

template <typename T>
void checkRead(const std::vector<uint8_t>& buffer, uint32_t size, uint32_t offset, uint32_t n,
               bool lsb, uint32_t result, uint32_t after, T value)
{
    constexpr uint32_t width = sizeof(T) * 8;
    const uint32_t expected = expectedRead(size, offset, n, width);
    check(result == expected);
    if (expected != kBitsSuccess) {
        // A refused read must leave both the offset and the 0x5A sentinel untouched.
        check(after == offset && value == T(0x5A));
        return;
    }
    // T(-1) < T(0) holds only for signed T, which selects the sign-extending reference.
    const uint64_t reference = referenceRead(buffer, offset, n, lsb, T(-1) < T(0));
    // The value holds only width bits, so the 64-bit reference is cut to the same width before
    // comparing.
    const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    check(after == offset + n && bits == (reference & mask));
}

template <typename T>
void read(const std::vector<uint8_t>& buffer, uint32_t size, uint32_t offset, uint32_t n, bool lsb)
{
    T value = T(0x5A);
    uint32_t at = offset;
    uint32_t result = 0;
    // Unsigned types and the signed 64-bit type use the readers that take size, buffer and offset
    // directly. The signed 8-, 16- and 32-bit types go through an sBitReadState, so both call
    // forms are exercised.
    if constexpr (sizeof(T) == 1 && T(-1) > T(0)) {
        result = core::ReadBitsU8(size, buffer.data(), n, at, value, lsb);
    } else if constexpr (sizeof(T) == 2 && T(-1) > T(0)) {
        result = core::ReadBitsU16(size, buffer.data(), n, at, value, lsb);
    } else if constexpr (sizeof(T) == 4 && T(-1) > T(0)) {
        result = core::ReadBitsU32(size, buffer.data(), n, at, value, lsb);
    } else if constexpr (sizeof(T) == 8 && T(-1) > T(0)) {
        result = core::ReadBitsU64(size, buffer.data(), n, at, value, lsb);
    } else if constexpr (sizeof(T) == 8) {
        result = core::ReadBitsS64(size, buffer.data(), n, at, value, lsb);
    } else {
        core::sBitReadState state;
        core::InitBitReadState(state, buffer.data(), size);
        state.offset = offset;
        state.lsb = lsb;
        if constexpr (sizeof(T) == 1) {
            result = core::ReadBitsS8(state, n, value);
        } else if constexpr (sizeof(T) == 2) {
            result = core::ReadBitsS16(state, n, value);
        } else {
            result = core::ReadBitsS32(state, n, value);
        }
        // The state carries the advanced offset, which checkRead compares like the direct form's
        // offset.
        at = state.offset;
    }
    checkRead(buffer, size, offset, n, lsb, result, at, value);
}

template <typename T>
void write(const std::vector<uint8_t>& before, uint32_t size, uint32_t offset, uint32_t n, bool lsb,
           uint64_t bits)
{
    const T value = static_cast<T>(bits);
    std::vector<uint8_t> buffer = before;
    uint32_t at = offset;
    uint32_t result = 0;
    if constexpr (std::is_same_v<T, int8_t>) {
        result = core::WriteBitsS8(size, at, buffer.data(), n, value, lsb);
    } else if constexpr (std::is_same_v<T, int16_t>) {
        result = core::WriteBitsS16(size, at, buffer.data(), n, value, lsb);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        result = core::WriteBitsS32(size, at, buffer.data(), n, value, lsb);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        result = core::WriteBitsS64(size, at, buffer.data(), n, value, lsb);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        result = core::WriteBitsU8(size, at, buffer.data(), n, value, lsb);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        result = core::WriteBitsU16(size, at, buffer.data(), n, value, lsb);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        result = core::WriteBitsU32(size, at, buffer.data(), n, value, lsb);
    } else {
        result = core::WriteBitsU64(size, at, buffer.data(), n, value, lsb);
    }

    // These rules differ from reads. n is checked against 64 for every T, so a uint8_t write of 40
    // bits is allowed and its upper bits come from the widened value. An offset exactly at the end
    // is a bad parameter, and zero bits with room succeeds without changing anything.
    uint32_t expected = kBitsSuccess;
    if (n > 64 || offset == size) {
        expected = kBitsInvalidParameter;
    } else if (offset > size || size - offset < n) {
        expected = kBitsNoRoom;
    }
    check(result == expected);
    if (expected != kBitsSuccess) {
        check(at == offset && buffer == before);
        return;
    }
    // Signed values widen with copies of their sign, unsigned ones with 0.
    const uint64_t widened = T(-1) < T(0) ? static_cast<uint64_t>(static_cast<int64_t>(value))
                                          : static_cast<uint64_t>(value);
    // The reference only sets bits, so a 0 bit of the value leaves the buffer's bit as it was, and
    // the writer must do the same.
    std::vector<uint8_t> reference = before;
    for (uint32_t k = 0; k < n; ++k) {
        if (((widened >> k) & 1u) != 0) {
            const uint32_t position = positionOf(offset, n, k, lsb);
            reference[position / 8] |= static_cast<uint8_t>(1u << bitInByte(position, lsb));
        }
    }
    // Every byte is compared, so a write touching bits outside its range fails too.
    check(at == offset + n && buffer == reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The buffer has 1 to 24 bytes requested, fewer if the input runs short.
    std::vector<uint8_t> buffer =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 24));
    // A buffer is never null; a size of 0 bits over it still may be.
    buffer.resize(buffer.empty() ? 1 : buffer.size());
    const auto bits = static_cast<uint32_t>(buffer.size() * 8);
    // Half the time the whole buffer counts. Otherwise any size from 0 bits upward is used, so
    // bits past the size but inside the buffer test the refusal paths.
    const uint32_t sizeInBits =
        input.ConsumeBool() ? bits : input.ConsumeIntegralInRange<uint32_t>(0, bits);
    // Reads take the buffer as const and writes work on a copy, so every operation sees the same
    // starting bytes.
    while (input.remaining_bytes() > 0) {
        const auto operation = input.ConsumeIntegralInRange<int>(0, 15);
        const bool lsb = input.ConsumeBool();
        // Offsets reach up to 9 bits past the size, covering offset == size and beyond.
        const uint32_t offset = input.ConsumeIntegralInRange<uint32_t>(0, sizeInBits + 9);
        // Widths up to 70 go past 64 and past every type's width, testing the bad-parameter
        // results.
        const uint32_t n = input.ConsumeIntegralInRange<uint32_t>(0, 70);
        const uint64_t value = input.ConsumeIntegral<uint64_t>();
        switch (operation) {
        case 0:
            read<uint8_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 1:
            read<uint16_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 2:
            read<uint32_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 3:
            read<uint64_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 4:
            read<int8_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 5:
            read<int16_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 6:
            read<int32_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 7:
            read<int64_t>(buffer, sizeInBits, offset, n, lsb);
            break;
        case 8:
            write<uint8_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        case 9:
            write<uint16_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        case 10:
            write<uint32_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        case 11:
            write<uint64_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        case 12:
            write<int8_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        case 13:
            write<int16_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        case 14:
            write<int32_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        default:
            write<int64_t>(buffer, sizeInBits, offset, n, lsb, value);
            break;
        }
    }
    return 0;
}
