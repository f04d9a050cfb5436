/*
 * Tests the bit-field readers and writers against byte patterns. A table of placements is written
 * into zeroed buffers and read back. Further tests cover the end-of-buffer and parameter checks,
 * sign extension on reads and writes, and writes onto set bits. They also cover the highest-offset
 * tracking of sBitWriteState and a read state made without data. Sizes and offsets are in bits,
 * and the calls shown move the offset only when they succeed.
 */
#include "core/bit_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/tests/table_database.h"

namespace core {
namespace {

constexpr bool kLSB = true;
constexpr bool kMSB = false;

// One value written into a zeroed buffer of `bytes` bytes, then read back.
struct PlacementCase {
    const char* name;
    bool lsb;
    uint32_t offset;
    uint32_t n;
    uint64_t value;
    const char* bytes;
};

void PrintTo(const PlacementCase& c, std::ostream* out)
{
    *out << c.name;
}

// With lsb the value's low bit goes first, at an offset counted from each byte's low bit; with msb
// its high bit goes first, counting from the top. So 5 (101) at bit 0 is 05 or A0, and at bit 5
// the two swap. Across a byte, 0xAB at bit 4 puts B in the top half of byte 0 and A in the low
// half of byte 1 for lsb; msb gives the mirror, 0A B0.
const PlacementCase kPlacements[] = {
    {"fiveInThreeBitsLsb", kLSB, 0, 3, 5, "05"},
    {"fiveInThreeBitsMsb", kMSB, 0, 3, 5, "A0"},
    {"sixteenBitsLsbIsLittleEndian", kLSB, 0, 16, 0x1234, "34 12"},
    {"sixteenBitsMsbIsBigEndian", kMSB, 0, 16, 0x1234, "12 34"},
    {"threeBitsAtFiveMsb", kMSB, 5, 3, 5, "05"},
    {"threeBitsAtFiveLsb", kLSB, 5, 3, 5, "A0"},
    {"acrossAByteLsb", kLSB, 4, 8, 0xAB, "B0 0A"},
    {"acrossAByteMsb", kMSB, 4, 8, 0xAB, "0A B0"},
    {"twelveBitsAtThreeLsb", kLSB, 3, 12, 0xFFF, "F8 7F"},
    {"sixtyFourBitsAtOneLsb", kLSB, 1, 64, 0x8000000000000001, "02 00 00 00 00 00 00 00 01"},
    {"sixtyFourBitsAlignedMsb", kMSB, 0, 64, 0x0102030405060708, "01 02 03 04 05 06 07 08"},
    {"fortyBitsAlignedLsb", kLSB, 8, 40, 0x8877665544, "00 44 55 66 77 88"},
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, WritesTheBytesAndReadsTheValueBack)
{
    const PlacementCase& c = GetParam();
    const std::vector<uint8_t> expected = bytesOf(c.bytes);
    std::vector<uint8_t> buffer(expected.size(), 0);
    const auto size = static_cast<uint32_t>(buffer.size() * 8);

    uint32_t offset = c.offset;
    ASSERT_EQ(WriteBitsU64(size, offset, buffer.data(), c.n, c.value, c.lsb), kBitsSuccess);
    EXPECT_EQ(offset, c.offset + c.n);
    EXPECT_EQ(hexOf(buffer), hexOf(expected));

    offset = c.offset;
    uint64_t value = 0;
    // Reads the expected bytes rather than the written buffer, so the read is checked against the
    // table even when the written bytes differ.
    ASSERT_EQ(ReadBitsU64(size, expected.data(), c.n, offset, value, c.lsb), kBitsSuccess);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(offset, c.offset + c.n);
    if (c.n <= 32) {
        offset = c.offset;
        uint32_t narrow = 0;
        ASSERT_EQ(ReadBitsU32(size, expected.data(), c.n, offset, narrow, c.lsb), kBitsSuccess);
        EXPECT_EQ(narrow, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Placement, ::testing::ValuesIn(kPlacements),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(BitFields, MsbPairAtBitFiveGivesTwoBytes)
{
    std::vector<uint8_t> buffer(2, 0);
    uint32_t offset = 5;
    // 101 fills bits 5 to 7 counted from the top, which are the low three bits of byte 0 (05). 111
    // then takes the top three bits of byte 1 (E0).
    ASSERT_EQ(WriteBitsU8(16, offset, buffer.data(), 3, 0b101, kMSB), kBitsSuccess);
    ASSERT_EQ(WriteBitsU8(16, offset, buffer.data(), 3, 0b111, kMSB), kBitsSuccess);
    EXPECT_EQ(hexOf(buffer), "05 E0");
    EXPECT_EQ(offset, 11u);
}

TEST(BitFields, SignedReadersCopyTheTopBitUpward)
{
    const std::vector<uint8_t> bits = bytesOf("05");  // 101
    sBitReadState state;
    InitBitReadState(state, bits.data(), 8);
    int8_t s8 = 0;
    // The low three bits, 101, read as a signed field give -3; four bits, 0101, have a clear top
    // bit and give 5.
    ASSERT_EQ(ReadBitsS8(state, 3, s8), kBitsSuccess);
    EXPECT_EQ(s8, -3);

    InitBitReadState(state, bits.data(), 8);
    int32_t s32 = 0;
    ASSERT_EQ(ReadBitsS32(state, 3, s32), kBitsSuccess);
    EXPECT_EQ(s32, -3);

    InitBitReadState(state, bits.data(), 8);
    int16_t s16 = 0;
    ASSERT_EQ(ReadBitsS16(state, 4, s16), kBitsSuccess);
    EXPECT_EQ(s16, 5);

    // 40 bits whose bit 39 is set.
    const std::vector<uint8_t> wide = bytesOf("01 00 00 00 80");
    uint32_t offset = 0;
    int64_t s64 = 0;
    // In lsb order the bytes form 0x8000000001, and bit 39 is copied into bits 40 to 63.
    ASSERT_EQ(ReadBitsS64(40, wide.data(), 40, offset, s64, kLSB), kBitsSuccess);
    EXPECT_EQ(s64, static_cast<int64_t>(0xFFFFFF8000000001));
    offset = 0;
    ASSERT_EQ(ReadBitsS64(64, bytesOf("FF FF FF FF FF FF FF FF").data(), 64, offset, s64, kLSB),
              kBitsSuccess);
    EXPECT_EQ(s64, -1);
}

TEST(BitFields, ReadsAtAndBeyondTheEnd)
{
    const std::vector<uint8_t> data = bytesOf("80");
    const struct {
        const char* name;
        uint32_t size;
        uint32_t offset;
        uint32_t n;
        uint32_t result;
    } cases[] = {
        {"lastBit", 8, 7, 1, kBitsSuccess},
        {"atTheSize", 8, 8, 1, kBitsNoRoom},
        {"beyondTheSize", 8, 9, 1, kBitsNoRoom},
        {"oneBitShort", 8, 1, 8, kBitsNoRoom},
        {"zeroBits", 8, 0, 0, kBitsInvalidParameter},
        {"nineBitsForEight", 8, 0, 9, kBitsInvalidParameter},
        // offset + n would wrap past 2^32 and look small.
        {"nearTheTopOfTheRange", 0xFFFFFFFF, 0xFFFFFFFC, 8, kBitsNoRoom},
    };
    // Zero bits, or more bits than the type holds, are parameter errors. A field that starts at or
    // runs past the size has no room, and a failed read leaves both the offset and the 0x5A value
    // as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t offset = c.offset;
        uint8_t value = 0x5A;
        EXPECT_EQ(ReadBitsU8(c.size, data.data(), c.n, offset, value, kLSB), c.result);
        EXPECT_EQ(offset, c.result == kBitsSuccess ? c.offset + c.n : c.offset);
        EXPECT_EQ(value, c.result == kBitsSuccess ? 1 : 0x5A);
    }
}

TEST(BitFields, WritesAtAndBeyondTheEnd)
{
    const struct {
        const char* name;
        uint32_t size;
        uint32_t offset;
        uint32_t n;
        uint32_t result;
    } cases[] = {
        {"lastBit", 8, 7, 1, kBitsSuccess},
        {"atTheSize", 8, 8, 1, kBitsInvalidParameter},
        {"beyondTheSize", 8, 9, 1, kBitsNoRoom},
        {"oneBitShort", 8, 1, 8, kBitsNoRoom},
        {"zeroBitsBelowTheSize", 8, 3, 0, kBitsSuccess},
        {"zeroBitsAtTheSize", 8, 8, 0, kBitsInvalidParameter},
        {"moreThanSixtyFourBits", 128, 0, 65, kBitsInvalidParameter},
        {"nearTheTopOfTheRange", 0xFFFFFFFF, 0xFFFFFFFC, 8, kBitsNoRoom},
    };
    // Writes differ from reads at the size: offset 8 is a parameter error rather than no room.
    // Zero bits below the size succeed and leave the offset where it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer(16, 0);
        uint32_t offset = c.offset;
        EXPECT_EQ(WriteBitsU8(c.size, offset, buffer.data(), c.n, 0xFF, kLSB), c.result);
        EXPECT_EQ(offset, c.result == kBitsSuccess ? c.offset + c.n : c.offset);
        // The low bit of 0xFF lands at bit 7 only in the one-bit case; the zero-bit success writes
        // nothing.
        EXPECT_EQ(buffer[0], c.result == kBitsSuccess && c.n == 1 ? 0x80 : 0);
    }
}

TEST(BitFields, WritersFillWideFieldsWithSignCopiesOrZeros)
{
    std::vector<uint8_t> buffer(4, 0);
    uint32_t offset = 0;
    // A signed value wider than its type is filled with copies of its sign (FE FF), an unsigned
    // one with zeros (FE 00).
    ASSERT_EQ(WriteBitsS8(32, offset, buffer.data(), 16, -2, kLSB), kBitsSuccess);
    ASSERT_EQ(WriteBitsU8(32, offset, buffer.data(), 16, 0xFE, kLSB), kBitsSuccess);
    EXPECT_EQ(hexOf(buffer), "FE FF FE 00");

    // Four bits of -1 and of 8 (its low four bits).
    buffer.assign(1, 0);
    offset = 0;
    ASSERT_EQ(WriteBitsS8(8, offset, buffer.data(), 4, -1, kMSB), kBitsSuccess);
    ASSERT_EQ(WriteBitsS8(8, offset, buffer.data(), 4, 8, kMSB), kBitsSuccess);
    EXPECT_EQ(hexOf(buffer), "F8");
}

TEST(BitFields, WritingOverOnesKeepsThem)
{
    std::vector<uint8_t> buffer = bytesOf("FF");
    uint32_t offset = 2;
    // Zeros written onto set bits leave them set, so a field's bytes have to be cleared before it
    // is written.
    ASSERT_EQ(WriteBitsU16(8, offset, buffer.data(), 4, 0, kLSB), kBitsSuccess);
    EXPECT_EQ(hexOf(buffer), "FF");
}

TEST(BitFields, TrackedWritersRaiseTheHighestOffset)
{
    std::vector<uint8_t> buffer(4, 0);
    sBitWriteState state;
    state.buffer = buffer.data();
    state.size = 32;
    state.offset = 8;
    // highest follows the farthest end written. It is 16 after bits 8 to 15 and stays 16 after the
    // 4 bits at 0. The 40-bit write from offset 4 would end at 44, past the size of 32, so it
    // fails and changes nothing.
    ASSERT_EQ(PutBitsU8(0xAA, 8, state), kBitsSuccess);
    EXPECT_EQ(state.highest, 16u);
    state.offset = 0;
    ASSERT_EQ(PutBitsS32(-1, 4, state), kBitsSuccess);
    EXPECT_EQ(state.highest, 16u);
    EXPECT_NE(PutBitsU64(1, 40, state), kBitsSuccess);
    EXPECT_EQ(state.highest, 16u);
    ASSERT_EQ(PutBitsU32(1, 16, state), kBitsSuccess);
    // The 16-bit write at offset 4 sets bit 4 (1F) and leaves AA, since zeros do not clear. The 8
    // bits at 20 end at 28 and give F0 0F.
    ASSERT_EQ(PutBitsS64(-1, 8, state), kBitsSuccess);
    EXPECT_EQ(state.highest, 28u);
    EXPECT_EQ(hexOf(buffer), "1F AA F0 0F");
}

TEST(BitFields, AStateWithoutDataHasNoBits)
{
    const uint8_t byte = 1;
    sBitReadState state;
    InitBitReadState(state, &byte, 8);
    state.offset = 3;
    // A null data pointer resets size and offset to 0 even though 8 bits are passed.
    InitBitReadState(state, nullptr, 8);
    EXPECT_EQ(state.data, nullptr);
    EXPECT_EQ(state.size, 0u);
    EXPECT_EQ(state.offset, 0u);
    int8_t value = 0;
    EXPECT_EQ(ReadBitsS8(state, 1, value), kBitsNoRoom);
}

}  // namespace
}  // namespace core
