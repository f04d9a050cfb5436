// Damage done to a member of a real archive (a package pakbuild made), as
// a download or a disk may do it or an attacker may craft it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pakbin::testing {

// Where a member lies in the file and what its headers record.
struct MemberPlace {
    uint64_t localHeader = 0;
    uint64_t centralHeader = 0;
    uint64_t data = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
};

// Fails the test when the archive has no member of that name.
MemberPlace placeOf(const std::filesystem::path& archive, const std::string& name);

// The offset of a byte in a raw deflate stream whose inversion leaves a
// stream that still ends in good order, but before `size` bytes came out.
std::optional<std::size_t> flipEndingTheStreamEarly(const std::string& stream, uint64_t size);

// Records another uncompressed size and CRC for the member, in its local
// and its central header alike, so that the archive stays consistent.
void recordSizeAndCrc(const std::filesystem::path& archive, const MemberPlace& place, uint32_t size,
                      uint32_t crc);

// Makes the archive's end record count `count` members, its directory
// left as it is, as a writer that knows no zip64 records wraps a count
// above 65,535: zip64 end records, where the writer made them, are cut
// out, so that the end record alone says how many members there are.
void recordMemberCount(const std::filesystem::path& archive, uint16_t count);

// Puts a zip64 end record counting `count` members (and its locator) before
// the end record of an archive that has none, and marks the end record's
// counts 0xFFFF, "see the zip64 record", as a zip64 writer does.
void recordZip64MemberCount(const std::filesystem::path& archive, uint64_t count);

}  // namespace pakbin::testing
