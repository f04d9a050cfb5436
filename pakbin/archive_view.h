// The package's archive as the extraction reads it: the file up to its
// signature block, read in large blocks. The zip library asks for a few
// bytes at a time (a header field, a name), mostly walking the directory
// at the file's end while the members' data lies far before it; reading
// each of those from the file would cost a system call for every few
// bytes. Two blocks are kept, so that the directory's walk and a member's
// data each read on from their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace pakbin {

// Bytes read from the file at a time, unless the archive ends before.
inline constexpr std::size_t kArchiveBlockSize = 256 * 1024;

class ArchiveView {
public:
    ArchiveView();
    ArchiveView(const ArchiveView&) = delete;
    ArchiveView& operator=(const ArchiveView&) = delete;

    // Opens the file; the archive then ends where the file does.
    bool open(const std::wstring& path);
    uint64_t end() const { return end_; }
    // Ends the archive earlier (where a signature block begins).
    void setEnd(uint64_t end);

    // The bytes at `offset`, at most `size` of them, as they lie in a
    // block: valid until the next call. Shorter than asked when the block
    // ends first (ask again for the rest), empty at the archive's end or
    // when the file could not be read (see failed()).
    std::string_view bytesAt(uint64_t offset, std::size_t size);
    // Copies up to `size` bytes at `offset` into `buffer`; fewer only at
    // the archive's end or when the file could not be read.
    std::size_t copyAt(uint64_t offset, char* buffer, std::size_t size);
    bool failed() const { return failed_; }

private:
    struct Block {
        std::vector<char> bytes;
        uint64_t start = 0;
        std::size_t length = 0;
        uint64_t lastUse = 0;
    };

    Block* blockHolding(uint64_t offset);
    Block* fill(uint64_t offset, std::size_t size);

    platform::InputFile file_;
    uint64_t end_ = 0;
    Block blocks_[2];
    uint64_t uses_ = 0;
    bool failed_ = false;
};

// Told of every read of an archive's file (its offset and size), so that
// tests can count them. Nothing is told by default.
using ArchiveReadObserver = std::function<void(uint64_t offset, std::size_t size)>;
void setArchiveReadObserver(ArchiveReadObserver observer);

}  // namespace pakbin
