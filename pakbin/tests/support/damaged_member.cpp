/*
 * Finds a member inside a zip archive and patches header fields in the file, so that tests can
 * hand the launcher damaged packages that still parse. placeOf uses minizip to reach the member's
 * central directory entry and then reads the raw bytes to find its local header and data.
 * recordSizeAndCrc writes through that MemberPlace. flipEndingTheStreamEarly searches a raw
 * deflate stream for a byte whose inversion still gives a finished but short stream.
 * recordMemberCount and recordZip64MemberCount each read the whole file, edit the end records as a
 * string and write it back.
 */
#include "damaged_member.h"

#include <minizip/unzip.h>

#include <gtest/gtest.h>

#include "testing/file_bytes.h"

namespace pakbin::testing {

namespace {

// Field offsets of the zip format's headers.
constexpr std::size_t kLocalCrc = 14;
constexpr std::size_t kLocalSize = 22;
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalFixedSize = 30;
constexpr std::size_t kCentralCrc = 16;
constexpr std::size_t kCentralSize = 24;
constexpr std::size_t kCentralLocalOffset = 42;
constexpr char kEndRecordSignature[] = "PK\x05\x06";
constexpr std::size_t kEndRecordDiskCount = 8;
constexpr std::size_t kEndRecordCount = 10;
constexpr char kZip64LocatorSignature[] = "PK\x06\x07";
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64LocatorRecordOffset = 8;
constexpr char kZip64RecordSignature[] = "PK\x06\x06";
constexpr std::size_t kEndRecordDirectorySize = 12;
constexpr std::size_t kEndRecordDirectoryOffset = 16;
// The zip64 end record's fixed size, less its signature and size field.
constexpr uint64_t kZip64RecordRest = 44;
constexpr uint16_t kZip64Version = 45;

// Reads width bytes at `at` as a little-endian number, starting from the highest byte: bytes 01 02
// at width 2 give 0x0201. at() throws if the field runs past the end.
uint32_t readLittle(const std::string& bytes, uint64_t at, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

// Stores the low width bytes of value, lowest first. The string is not grown, so the field must
// already lie inside it.
void writeLittle(std::string& bytes, uint64_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<char>(value >> (8 * i) & 0xff);
    }
}

}  // namespace

MemberPlace placeOf(const std::filesystem::path& archive, const std::string& name)
{
    MemberPlace place;
    unzFile zip = unzOpen64(archive.c_str());
    EXPECT_NE(zip, nullptr) << archive;
    if (zip == nullptr) {
        return place;
    }
    unz_file_info64 info{};
    // The flag 1 makes the name match case-sensitive. The info call reads the member that the
    // locate made current, so it must come second.
    const bool found =
        unzLocateFile(zip, name.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
    // The package's offsets count from the start of its file, so the
    // library's offset of the directory entry is the file's.
    place.centralHeader = unzGetOffset64(zip);
    // The archive is closed before the result is checked, so both paths release it.
    unzClose(zip);
    EXPECT_TRUE(found) << name;
    if (!found) {
        return place;
    }
    const std::string bytes = test_support::readBytes(archive);
    // The local header's offset comes from the central entry. The data follows the 30 fixed bytes
    // plus the name and extra-field lengths stored at 26 and 28; a name of 8 and no extra field
    // put the data at localHeader + 38.
    place.localHeader = readLittle(bytes, place.centralHeader + kCentralLocalOffset, 4);
    place.data = place.localHeader + kLocalFixedSize +
                 readLittle(bytes, place.localHeader + kLocalNameLength, 2) +
                 readLittle(bytes, place.localHeader + kLocalNameLength + 2, 2);
    // Both sizes are the ones the central directory records, as minizip reports them.
    place.compressedSize = info.compressed_size;
    place.size = info.uncompressed_size;
    return place;
}

// Inverts each byte in turn in a fresh copy and inflates it as raw deflate, with negative window
// bits meaning no zlib header. Returns the first offset where the stream ends cleanly with fewer
// than size bytes out.
std::optional<std::size_t> flipEndingTheStreamEarly(const std::string& stream, uint64_t size)
{
    // The output holds exactly size bytes, so a damaged stream that would write more cannot reach
    // Z_STREAM_END and is passed over.
    std::string out(size, '\0');
    for (std::size_t at = 0; at < stream.size(); ++at) {
        std::string damaged = stream;
        damaged[at] = static_cast<char>(~damaged[at]);
        z_stream inflater{};
        EXPECT_EQ(inflateInit2(&inflater, -MAX_WBITS), Z_OK);
        inflater.next_in = reinterpret_cast<Bytef*>(damaged.data());
        inflater.avail_in = static_cast<uInt>(damaged.size());
        inflater.next_out = reinterpret_cast<Bytef*>(out.data());
        inflater.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&inflater, Z_FINISH);
        const uLong produced = inflater.total_out;
        inflateEnd(&inflater);
        // A byte whose damage inflate rejects gives an error code and is skipped; the offset is
        // returned only when the stream ends cleanly and short.
        if (rc == Z_STREAM_END && produced < size) {
            return at;
        }
    }
    return std::nullopt;
}

void recordSizeAndCrc(const std::filesystem::path& archive, const MemberPlace& place, uint32_t size,
                      uint32_t crc)
{
    std::string bytes = test_support::readBytes(archive);
    // Local and central headers get the same values so they still agree; the compressed size is
    // left untouched.
    writeLittle(bytes, place.localHeader + kLocalCrc, crc, 4);
    writeLittle(bytes, place.localHeader + kLocalSize, size, 4);
    writeLittle(bytes, place.centralHeader + kCentralCrc, crc, 4);
    writeLittle(bytes, place.centralHeader + kCentralSize, size, 4);
    test_support::writeBytes(archive, bytes);
}

void recordMemberCount(const std::filesystem::path& archive, uint16_t count)
{
    std::string bytes = test_support::readBytes(archive);
    // The last occurrence of the signature is taken as the end record.
    std::size_t end = bytes.rfind(kEndRecordSignature);
    ASSERT_NE(end, std::string::npos) << archive;
    // The package's offsets count from the start of its file, so the
    // locator's offset of the zip64 record is the file's.
    const std::size_t locator = end - kZip64LocatorSize;
    // A zip64 locator lies directly before the end record. When it is there, everything from the
    // zip64 record up to the end record is erased, so the end record's counts are the only ones
    // left to read.
    if (end >= kZip64LocatorSize && bytes.compare(locator, 4, kZip64LocatorSignature) == 0) {
        const std::size_t record = readLittle(bytes, locator + kZip64LocatorRecordOffset, 4);
        ASSERT_EQ(bytes.compare(record, 4, kZip64RecordSignature), 0);
        bytes.erase(record, end - record);
        end = record;
    }
    // Both the count on this disk and the total count take the value.
    writeLittle(bytes, end + kEndRecordDiskCount, count, 2);
    writeLittle(bytes, end + kEndRecordCount, count, 2);
    test_support::writeBytes(archive, bytes);
}

void recordZip64MemberCount(const std::filesystem::path& archive, uint64_t count)
{
    std::string bytes = test_support::readBytes(archive);
    const std::size_t end = bytes.rfind(kEndRecordSignature);
    ASSERT_NE(end, std::string::npos) << archive;
    // The archive must have no locator yet, so the one inserted here is the only one.
    ASSERT_EQ(bytes.find(kZip64LocatorSignature), std::string::npos) << archive;
    // The 32-bit directory size and offset are copied, so the zip64 record points at the same
    // directory.
    const uint64_t directorySize = readLittle(bytes, end + kEndRecordDirectorySize, 4);
    const uint64_t directoryOffset = readLittle(bytes, end + kEndRecordDirectoryOffset, 4);
    auto little = [](uint64_t value, int width) {
        std::string field(static_cast<std::size_t>(width), '\0');
        for (int i = 0; i < width; ++i) {
            field[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xff);
        }
        return field;
    };
    // Offsets count from the start of the package's file, as the
    // directory's own do.
    const std::string record = std::string(kZip64RecordSignature, 4) + little(kZip64RecordRest, 8) +
                               little(kZip64Version, 2) + little(kZip64Version, 2) + little(0, 4) +
                               little(0, 4) + little(count, 8) + little(count, 8) +
                               little(directorySize, 8) + little(directoryOffset, 8);
    // The locator names disk 0, the offset where the inserted record will start (the end record's
    // current position) and one disk in total.
    const std::string locator =
        std::string(kZip64LocatorSignature, 4) + little(0, 4) + little(end, 8) + little(1, 4);
    ASSERT_EQ(locator.size(), kZip64LocatorSize);
    // 0xFFFF in both counts sends a reader to the zip64 record.
    writeLittle(bytes, end + kEndRecordDiskCount, 0xFFFF, 2);
    writeLittle(bytes, end + kEndRecordCount, 0xFFFF, 2);
    // The insertion moves only the end record; the directory stays where it was, so its offset
    // remains valid.
    bytes.insert(end, record + locator);
    test_support::writeBytes(archive, bytes);
}

}  // namespace pakbin::testing
