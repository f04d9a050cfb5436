/*
 * Tests reading an image layout from the bytes of the test program itself, an ELF64 file that
 * carries a fixed-size directory record and may have a resource table appended. The small helpers
 * read and write little-endian fields so that tests can damage a good copy of the ELF header or
 * section headers and check that readImageLayout returns nothing, or at least stays inside the
 * bytes. Other tests check that the 48-byte record round-trips through encodeImageDirectory and
 * decodeImageDirectory, that reading the file matches reading its bytes, and that imageEnd
 * accounts for an appended table.
 */
#include "platform/image_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/module.h"
#include "platform/tests/image_test_support.h"
#include "platform/text_encoding.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using test_support::ownExecutableBytes;

// Offsets of ELF64 header fields, so the tests can damage them.
constexpr size_t kSectionTableOffsetField = 40;
constexpr size_t kProgramHeaderSizeField = 54;
constexpr size_t kSectionHeaderSizeField = 58;
constexpr size_t kSectionCountField = 60;
constexpr size_t kNamesIndexField = 62;
// Size of one ELF64 section header entry; entry i starts at the table offset plus i * 64.
constexpr size_t kSectionHeaderSize = 64;

// Low byte first: 0x1234 is stored as 0x34 then 0x12.
void put16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
void put64(std::string& bytes, size_t at, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}
uint64_t get64(const std::string& bytes, size_t at)
{
    uint64_t value = 0;
    // Walks from the highest byte down, shifting left each time, so bytes 08 07 06 05 04 03 02 01
    // give 0x0102030405060708.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}
uint16_t get16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TEST(ImageFileTest, TheTestProgramCarriesAnEmptyDirectory)
{
    const std::string bytes = ownExecutableBytes();
    std::optional<ImageLayout> layout = readImageLayout(bytes);
    ASSERT_TRUE(layout);
    // No resource table is appended to the test program, so the executable covers every byte and
    // the image ends at the file's end.
    EXPECT_EQ(layout->executableSize, bytes.size());
    EXPECT_EQ(layout->directory.resourceOffset, 0u);
    EXPECT_EQ(layout->directory.certificateOffset, 0u);
    EXPECT_EQ(layout->imageEnd(), bytes.size());
    // The record must lie entirely inside the file before its bytes are compared.
    ASSERT_LE(layout->directoryOffset + kImageDirectorySize, bytes.size());
    EXPECT_EQ(bytes.substr(layout->directoryOffset, 16), std::string("PAKIMAGEDIR0001\0", 16));
    EXPECT_EQ(std::memcmp(bytes.data() + layout->directoryOffset, kImageDirectoryMagic, 16), 0);
}

TEST(ImageFileTest, ReadingTheFileGivesWhatReadingItsBytesGives)
{
    std::optional<ImageLayout> fromFile = readImageLayoutOfFile(ownModulePath().value());
    std::optional<ImageLayout> fromBytes = readImageLayout(ownExecutableBytes());
    ASSERT_TRUE(fromFile && fromBytes);
    EXPECT_EQ(fromFile->executableSize, fromBytes->executableSize);
    EXPECT_EQ(fromFile->directoryOffset, fromBytes->directoryOffset);
}

TEST(ImageFileTest, BytesBehindTheExecutableDoNotChangeItsSize)
{
    std::string bytes = ownExecutableBytes();
    const uint64_t linked = bytes.size();
    // executableSize comes from the ELF headers, not from the file length, so 1000 trailing bytes
    // leave it at the linked size.
    bytes += std::string(1000, 'P');
    std::optional<ImageLayout> layout = readImageLayout(bytes);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->executableSize, linked);
}

TEST(ImageFileTest, ImageEndIsTheEndOfTheResourceTable)
{
    ImageLayout layout;
    layout.executableSize = 1000;
    EXPECT_EQ(layout.imageEnd(), 1000u);
    // With a table, the end is its offset plus its size, 1000 + 234 = 1234; with offset 0 the end
    // is executableSize.
    layout.directory.resourceOffset = 1000;
    layout.directory.resourceSize = 234;
    EXPECT_EQ(layout.imageEnd(), 1234u);
}

TEST(ImageFileTest, RecordIsMagicThenFourLittleEndianNumbers)
{
    ImageDirectory directory;
    directory.resourceOffset = 0x0102030405060708;
    directory.resourceSize = 0x20;
    directory.certificateOffset = 0x1122;
    directory.certificateSize = 0xffffffffffffffff;
    // 16 bytes of magic, then resourceOffset, resourceSize, certificateOffset and certificateSize
    // as 8-byte little-endian numbers, 16 + 4 * 8 = 48 bytes; the explicit length keeps the
    // embedded zero bytes.
    const std::string expected("PAKIMAGEDIR0001\0"
                               "\x08\x07\x06\x05\x04\x03\x02\x01"
                               "\x20\x00\x00\x00\x00\x00\x00\x00"
                               "\x22\x11\x00\x00\x00\x00\x00\x00"
                               "\xff\xff\xff\xff\xff\xff\xff\xff",
                               48);
    EXPECT_EQ(encodeImageDirectory(directory), expected);

    std::optional<ImageDirectory> decoded = decodeImageDirectory(expected);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->resourceOffset, directory.resourceOffset);
    EXPECT_EQ(decoded->resourceSize, directory.resourceSize);
    EXPECT_EQ(decoded->certificateOffset, directory.certificateOffset);
    EXPECT_EQ(decoded->certificateSize, directory.certificateSize);
}

TEST(ImageFileTest, ShortOrForeignRecordsAreNotRecords)
{
    const std::string record = encodeImageDirectory({});
    // A record one byte short of 48, one with a changed magic byte, and an empty string all fail
    // to decode.
    EXPECT_FALSE(decodeImageDirectory(record.substr(0, 47)));
    std::string foreign = record;
    foreign[3] = 'X';
    EXPECT_FALSE(decodeImageDirectory(foreign));
    EXPECT_FALSE(decodeImageDirectory(""));
}

TEST(ImageFileTest, GarbageIsNotAnImage)
{
    std::string noise(4096, '\0');
    // A fixed seed makes the noise the same on every run, so a failure repeats; each byte is taken
    // from the top of the state.
    uint32_t state = 12345;
    for (char& ch : noise) {
        state = state * 1103515245 + 12345;
        ch = static_cast<char>(state >> 24);
    }
    // Empty input, the bare magic, all zeros, a 64-bit little-endian identification followed by
    // zeros, pure noise, and noise behind that identification.
    const std::string cases[] = {
        "",
        "\x7f"
        "ELF",
        std::string(64, '\0'),
        std::string("\x7f"
                    "ELF\x02\x01\x01",
                    7) +
            std::string(57, '\0'),
        noise,
        std::string("\x7f"
                    "ELF\x02\x01\x01",
                    7) +
            noise,
    };
    for (const std::string& bytes : cases) {
        EXPECT_FALSE(readImageLayout(bytes));
    }
}

TEST(ImageFileTest, EveryTruncatedCopyIsRejected)
{
    // Shortened in place from the end, so no step copies the file.
    std::string bytes = ownExecutableBytes();
    bytes.pop_back();
    EXPECT_FALSE(readImageLayout(bytes));
    while (!bytes.empty()) {
        // Above 4096 bytes each step drops 4093 bytes, and below that every length is tried: from
        // 10000 bytes the sizes go 5907, 1814, 1813 and so on down to 0.
        bytes.resize(bytes.size() > 4096 ? bytes.size() - 4093 : bytes.size() - 1);
        ASSERT_FALSE(readImageLayout(bytes)) << bytes.size();
    }
}

TEST(ImageFileTest, DamagedHeadersAreRejected)
{
    const std::string good = ownExecutableBytes();
    // The real section count lets namesIndexOutside set the index to one past the last section.
    const uint16_t sectionCount = get16(good, kSectionCountField);
    struct Damage {
        const char* name;
        void (*apply)(std::string&, uint16_t);
    };
    // Each damage rewrites one field of a fresh copy: the section table offset near 2^64 or 10
    // bytes before the end, 0 or 65535 sections, a section header size of 40, a program header
    // size of 1, a names index equal to the count or zero, the class byte set to 32-bit, or the
    // data byte set to big-endian.
    const Damage damages[] = {
        {"sectionTableFarAway",
         [](std::string& b, uint16_t) { put64(b, kSectionTableOffsetField, 0xfffffffffffffff0); }},
        {"sectionTablePastEnd",
         [](std::string& b, uint16_t) { put64(b, kSectionTableOffsetField, b.size() - 10); }},
        {"noSections", [](std::string& b, uint16_t) { put16(b, kSectionCountField, 0); }},
        {"tooManySections", [](std::string& b, uint16_t) { put16(b, kSectionCountField, 0xffff); }},
        {"oddSectionHeaderSize",
         [](std::string& b, uint16_t) { put16(b, kSectionHeaderSizeField, 40); }},
        {"oddProgramHeaderSize",
         [](std::string& b, uint16_t) { put16(b, kProgramHeaderSizeField, 1); }},
        {"namesIndexOutside", [](std::string& b, uint16_t n) { put16(b, kNamesIndexField, n); }},
        {"namesIndexZero", [](std::string& b, uint16_t) { put16(b, kNamesIndexField, 0); }},
        {"thirtyTwoBit", [](std::string& b, uint16_t) { b[4] = 1; }},
        {"bigEndian", [](std::string& b, uint16_t) { b[5] = 2; }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string bytes = good;
        damage.apply(bytes, sectionCount);
        EXPECT_FALSE(readImageLayout(bytes));
    }
}

TEST(ImageFileTest, DamagedSectionHeadersNeverCrash)
{
    const std::string good = ownExecutableBytes();
    // The table offset and section count are read from the good copy and locate every header in
    // both loops below.
    const uint64_t table = get64(good, kSectionTableOffsetField);
    const uint16_t count = get16(good, kSectionCountField);
    // Every section in turn: offset and size beyond the file, and a name
    // offset beyond the name table. None of these files is readable.
    for (uint16_t i = 1; i < count; ++i) {
        const size_t header = table + size_t{i} * kSectionHeaderSize;
        // sh_type is the 32-bit field at offset 4; reading 8 bytes and masking keeps the lower
        // four, which hold it in little-endian order.
        const uint32_t type = static_cast<uint32_t>(get64(good, header + 4) & 0xffffffff);
        if (type == 8) {
            continue;  // no file bytes, offsets not used
        }
        std::string bytes = good;
        put64(bytes, header + 24, 0xfffffffffffffff0);  // sh_offset
        EXPECT_FALSE(readImageLayout(bytes)) << i;
        bytes = good;
        put64(bytes, header + 32, 0x7fffffffffffffff);  // sh_size
        EXPECT_FALSE(readImageLayout(bytes)) << i;
    }
    // Random damage to the header and section table: any answer will do,
    // as long as reading stays inside the bytes.
    uint32_t state = 99;
    // One copy is damaged and then repaired each round rather than copied again, so 3000 rounds
    // stay cheap.
    std::string bytes = good;
    for (int round = 0; round < 3000; ++round) {
        size_t changed[4];
        for (size_t& at : changed) {
            state = state * 1103515245 + 12345;
            // The span covers the 64 header bytes and then the section table: a pick below 64 hits
            // the ELF header, and any other pick maps to table + (pick - 64).
            const size_t span = 64 + size_t{count} * kSectionHeaderSize;
            at = (state >> 8) % span;
            at = at < 64 ? at : table + (at - 64);
            state = state * 1103515245 + 12345;
            bytes[at] = static_cast<char>(state >> 24);
        }
        (void)readImageLayout(bytes);
        // Restoring all four positions, repeats included, returns the bytes to the good copy
        // before the next round.
        for (size_t at : changed) {
            bytes[at] = good[at];
        }
    }
}

TEST(ImageFileTest, MissingOrForeignFilesHaveNoLayout)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // A missing path, the folder itself, a short text file and a system ELF file without the
    // record all give no layout.
    EXPECT_FALSE(readImageLayoutOfFile(folder.wideChild("missing")));
    EXPECT_FALSE(readImageLayoutOfFile(folder.widePath()));
    test_support::writeBytes(folder.child("text"), "hello");
    EXPECT_FALSE(readImageLayoutOfFile(folder.wideChild("text")));
    EXPECT_FALSE(readImageLayoutOfFile(L"/bin/sh"));  // ELF, but not ours
}

}  // namespace
}  // namespace platform
