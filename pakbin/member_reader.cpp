#include "pakbin/member_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace pakbin {

MemberReader::MemberReader(unzFile zip, ArchiveView& view, const unz_file_info64& info)
    : zip_(zip), view_(view), remaining_(info.compressed_size),
      recordedSize_(info.uncompressed_size), recordedCrc_(static_cast<uint32_t>(info.crc)),
      crc_(crc32(0, nullptr, 0))
{}

MemberReader::~MemberReader()
{
    if (inflating_) {
        inflateEnd(&stream_);
    }
    if (opened_) {
        unzCloseCurrentFile(zip_);
    }
}

int MemberReader::open()
{
    int method = 0;
    int level = 0;
    // Raw: the library checks the local header and says where the member's
    // bytes lie as stored; inflating and checking them is left to us.
    int rc = unzOpenCurrentFile2(zip_, &method, &level, 1);
    if (rc != UNZ_OK) {
        return rc;
    }
    opened_ = true;
    position_ = unzGetCurrentFileZStreamPos64(zip_);
    if (method == Z_DEFLATED) {
        // A zip member's stream has no zlib header of its own.
        rc = inflateInit2(&stream_, -MAX_WBITS);
        if (rc != Z_OK) {
            return rc;
        }
        inflating_ = true;
    }
    return UNZ_OK;
}

int MemberReader::read(char* buffer, unsigned size)
{
    if (inflating_) {
        return inflateSome(buffer, size);
    }
    if (remaining_ == 0) {
        return finish();
    }
    const std::string_view bytes =
        view_.bytesAt(position_, static_cast<std::size_t>(std::min<uint64_t>(size, remaining_)));
    if (bytes.empty()) {
        return UNZ_ERRNO;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    position_ += bytes.size();
    remaining_ -= bytes.size();
    return produced(buffer, static_cast<unsigned>(bytes.size()));
}

int MemberReader::inflateSome(char* buffer, unsigned size)
{
    for (;;) {
        if (streamEnded_) {
            return finish();
        }
        // Inflated straight from the archive's block; what the stream did
        // not take is asked for again next time, as the block may change.
        std::string_view input;
        if (remaining_ > 0) {
            input = view_.bytesAt(
                position_, static_cast<std::size_t>(std::min<uint64_t>(UINT_MAX, remaining_)));
            if (input.empty()) {
                return UNZ_ERRNO;
            }
        }
        const bool inputEnded = remaining_ == 0;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        stream_.next_out = reinterpret_cast<Bytef*>(buffer);
        stream_.avail_out = size;
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t taken = input.size() - stream_.avail_in;
        position_ += taken;
        remaining_ -= taken;
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        const unsigned count = size - stream_.avail_out;
        if (rc == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (rc == Z_BUF_ERROR && inputEnded) {
            // Some writers give an empty file no deflate stream at all:
            // nothing recorded, nothing stored, nothing to inflate.
            if (stream_.total_in == 0 && recordedSize_ == 0) {
                streamEnded_ = true;
                continue;
            }
            // The compressed data stops before the stream's own end.
            return total_ < recordedSize_ ? kMemberEndsEarly : Z_DATA_ERROR;
        } else if (rc == Z_NEED_DICT) {
            return Z_DATA_ERROR;
        } else if (rc != Z_OK) {
            return rc;
        }
        if (count > 0) {
            return produced(buffer, count);
        }
    }
}

int MemberReader::produced(const char* buffer, unsigned count)
{
    // Checked before a byte goes out: whatever the stream still holds, no
    // more than the recorded size is ever written.
    if (count > recordedSize_ - total_) {
        return kMemberRunsLong;
    }
    total_ += count;
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buffer), count);
    return static_cast<int>(count);
}

int MemberReader::finish() const
{
    if (total_ < recordedSize_) {
        return kMemberEndsEarly;
    }
    return crc_ == recordedCrc_ ? 0 : UNZ_CRCERROR;
}

}  // namespace pakbin
