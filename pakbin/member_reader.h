// The data of one zip member, read so that it comes out exactly as the
// archive recorded it: its size and its CRC, or an error. The zip library
// checks the CRC only of a member whose every recorded byte was read, and
// stops at the recorded size whatever the stream still holds, so a stream
// that ends early or runs long would pass as a good, shorter or cut file.
// Here the member's raw data is inflated with zlib and measured. The data
// is read from the archive's blocks as it lies there, without the library's
// own small reads and copies.
#pragma once

#include <minizip/unzip.h>

#include <cstdint>

#include "pakbin/archive_view.h"

namespace pakbin {

// Read errors of a member beside the zip library's and zlib's own codes.
inline constexpr int kMemberEndsEarly = -1001;  // fewer bytes than recorded
inline constexpr int kMemberRunsLong = -1002;   // more bytes than recorded

class MemberReader {
public:
    // The archive's current member, stored or deflated (encrypted ones are
    // never read), held to the sizes and CRC its directory records; `view`
    // is the archive the library reads.
    MemberReader(unzFile zip, ArchiveView& view, const unz_file_info64& info);
    ~MemberReader();
    MemberReader(const MemberReader&) = delete;
    MemberReader& operator=(const MemberReader&) = delete;

    // UNZ_OK, or the library's or zlib's error (the library checks the
    // member's local header).
    int open();
    // Up to `size` bytes of the member's data: the count, 0 once all of it
    // was read and found as recorded, or an error below 0 (the library's,
    // zlib's, UNZ_CRCERROR, kMemberEndsEarly or kMemberRunsLong; UNZ_ERRNO
    // when the archive ends or cannot be read before the member's recorded
    // compressed size). Never hands out a byte beyond the recorded size.
    int read(char* buffer, unsigned size);

private:
    int inflateSome(char* buffer, unsigned size);
    int produced(const char* buffer, unsigned count);
    int finish() const;

    unzFile zip_;
    ArchiveView& view_;
    // Where the member's raw data not read yet lies, and how much is left.
    uint64_t position_ = 0;
    uint64_t remaining_;
    uint64_t recordedSize_;
    uint32_t recordedCrc_;
    bool opened_ = false;
    bool inflating_ = false;
    bool streamEnded_ = false;
    z_stream stream_{};
    uint64_t total_ = 0;
    uLong crc_ = 0;
};

}  // namespace pakbin
