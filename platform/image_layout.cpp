/*
 * Writes and reads the 48-byte image directory record: the 16 magic bytes, then resource offset
 * and size and certificate offset and size as 64-bit little-endian numbers at offsets 16, 24, 32
 * and 40. It also finds where the image ends.
 */
#include "platform/image_file.h"

#include <cstring>

namespace platform {

namespace {

void putLittleEndian64(std::string& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

uint64_t getLittleEndian64(std::string_view bytes, size_t at)
{
    uint64_t value = 0;
    // Goes from the highest byte down, so bytes[at] ends lowest: bytes 01 02 then zeros give
    // 0x0201. The caller keeps at + 8 within the bytes.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

}  // namespace

uint64_t ImageLayout::imageEnd() const
{
    // Without a resource table, the image ends with the executable as linked.
    if (directory.resourceOffset == 0) {
        return executableSize;
    }
    return directory.resourceOffset + directory.resourceSize;
}

std::string encodeImageDirectory(const ImageDirectory& directory)
{
    // The magic's terminating zero is counted, so the fields start at 16.
    std::string record(kImageDirectoryMagic, sizeof kImageDirectoryMagic);
    putLittleEndian64(record, directory.resourceOffset);
    putLittleEndian64(record, directory.resourceSize);
    putLittleEndian64(record, directory.certificateOffset);
    putLittleEndian64(record, directory.certificateSize);
    return record;
}

std::optional<ImageDirectory> decodeImageDirectory(std::string_view record)
{
    // Longer input passes; only its first 48 bytes are read.
    if (record.size() < kImageDirectorySize) {
        return std::nullopt;
    }
    if (std::memcmp(record.data(), kImageDirectoryMagic, sizeof kImageDirectoryMagic) != 0) {
        return std::nullopt;
    }
    ImageDirectory directory;
    directory.resourceOffset = getLittleEndian64(record, 16);
    directory.resourceSize = getLittleEndian64(record, 24);
    directory.certificateOffset = getLittleEndian64(record, 32);
    directory.certificateSize = getLittleEndian64(record, 40);
    return directory;
}

}  // namespace platform
