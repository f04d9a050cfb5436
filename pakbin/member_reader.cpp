#include "pakbin/member_reader.h"

namespace pakbin {

namespace {

constexpr std::size_t kInputSize = 1 << 16;

}  // namespace

MemberReader::MemberReader(unzFile zip, const unz_file_info64& info)
    : zip_(zip), recordedSize_(info.uncompressed_size),
      recordedCrc_(static_cast<uint32_t>(info.crc)), crc_(crc32(0, nullptr, 0))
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
    // Raw: the library hands out the member's bytes as stored, up to its
    // recorded compressed size, and leaves inflating and checking to us.
    int rc = unzOpenCurrentFile2(zip_, &method, &level, 1);
    if (rc != UNZ_OK) {
        return rc;
    }
    opened_ = true;
    if (method == Z_DEFLATED) {
        // A zip member's stream has no zlib header of its own.
        rc = inflateInit2(&stream_, -MAX_WBITS);
        if (rc != Z_OK) {
            return rc;
        }
        inflating_ = true;
        input_.resize(kInputSize);
    }
    return UNZ_OK;
}

int MemberReader::read(char* buffer, unsigned size)
{
    if (inflating_) {
        return inflateSome(buffer, size);
    }
    const int got = unzReadCurrentFile(zip_, buffer, size);
    if (got < 0) {
        return got;
    }
    return got == 0 ? finish() : produced(buffer, static_cast<unsigned>(got));
}

int MemberReader::inflateSome(char* buffer, unsigned size)
{
    for (;;) {
        if (streamEnded_) {
            return finish();
        }
        if (stream_.avail_in == 0 && !inputEnded_) {
            const int got =
                unzReadCurrentFile(zip_, input_.data(), static_cast<unsigned>(input_.size()));
            if (got < 0) {
                return got;
            }
            inputEnded_ = got == 0;
            stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
            stream_.avail_in = static_cast<uInt>(got);
        }
        stream_.next_out = reinterpret_cast<Bytef*>(buffer);
        stream_.avail_out = size;
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        const unsigned count = size - stream_.avail_out;
        if (rc == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (rc == Z_BUF_ERROR && inputEnded_) {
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
