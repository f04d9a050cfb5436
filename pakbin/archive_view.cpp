/*
 * Serves the zip library's small reads from two cached blocks of the archive file. bytesAt answers
 * from a block that already holds the offset, or else has fill reload one, and stamps each use so
 * the block used longest ago can be found. copyAt loops over bytesAt so that a span can run across
 * block ends. open sets the end from the file's size, and setEnd can only shorten it.
 */
#include "pakbin/archive_view.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace pakbin {

namespace {

ArchiveReadObserver& readObserver()
{
    // One observer is shared by every ArchiveView; it is empty until set, and after that fill
    // calls it before each read.
    static ArchiveReadObserver observer;
    return observer;
}

}  // namespace

void setArchiveReadObserver(ArchiveReadObserver observer)
{
    readObserver() = std::move(observer);
}

ArchiveView::ArchiveView()
{
    for (Block& block : blocks_) {
        block.bytes.resize(kArchiveBlockSize);
    }
}

bool ArchiveView::open(const std::wstring& path)
{
    std::optional<uint64_t> size;
    if (!file_.open(path) || !(size = file_.size())) {
        return false;
    }
    end_ = *size;
    return true;
}

void ArchiveView::setEnd(uint64_t end)
{
    // min keeps the end within the file, and both blocks are emptied so that bytes cached past the
    // new end are never handed out.
    end_ = std::min(end, end_);
    for (Block& block : blocks_) {
        block.length = 0;
    }
}

ArchiveView::Block* ArchiveView::blockHolding(uint64_t offset)
{
    for (Block& block : blocks_) {
        if (offset >= block.start && offset - block.start < block.length) {
            return &block;
        }
    }
    return nullptr;
}

// The block that reads on where another ends is refilled, so that the
// directory's walk and a member's data never push each other out; else the
// one used longest ago. The zip library looks for the directory's end by
// reading backwards from the file's end: a request that ends where a block
// begins is read together with what lies before it.
ArchiveView::Block* ArchiveView::fill(uint64_t offset, std::size_t size)
{
    Block* victim = &blocks_[0];
    bool readsOn = false;
    uint64_t start = offset;
    for (Block& block : blocks_) {
        if (block.length > 0 && block.start + block.length == offset) {
            victim = &block;
            readsOn = true;
            break;
        }
        // Strict < keeps the earlier block on a tie, so while both are unused block 0 is filled
        // first.
        if (block.lastUse < victim->lastUse) {
            victim = &block;
        }
    }
    if (!readsOn) {
        for (const Block& block : blocks_) {
            const uint64_t requestEnd = offset + std::min<uint64_t>(size, end_ - offset);
            // Example: end_ is 1,000,000, a block starts at 990,000, and 22 bytes are asked at
            // 989,990. requestEnd is 990,012, and start becomes min(989,990, 727,868) = 727,868,
            // so the 262,144 bytes read end exactly at requestEnd, where the other block's cached
            // bytes take over. bytesAt calls fill only when offset < end_, so end_ - offset never
            // wraps.
            if (block.length > 0 && block.start > offset && block.start <= requestEnd) {
                start = std::min(
                    offset, requestEnd > kArchiveBlockSize ? requestEnd - kArchiveBlockSize : 0);
                break;
            }
        }
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<uint64_t>(kArchiveBlockSize, end_ - start));
    if (readObserver()) {
        readObserver()(start, wanted);
    }
    std::optional<std::size_t> got = file_.readAt(start, victim->bytes.data(), wanted);
    if (!got) {
        failed_ = true;
        victim->length = 0;
        return nullptr;
    }
    victim->start = start;
    victim->length = *got;
    // A short read can stop before the offset; nullptr then makes bytesAt answer empty, and
    // failed_ is not set.
    return offset - start < victim->length ? victim : nullptr;
}

std::string_view ArchiveView::bytesAt(uint64_t offset, std::size_t size)
{
    if (offset >= end_ || size == 0) {
        return {};
    }
    Block* block = blockHolding(offset);
    if (block == nullptr && (block = fill(offset, size)) == nullptr) {
        return {};
    }
    block->lastUse = ++uses_;
    const std::size_t at = static_cast<std::size_t>(offset - block->start);
    return {block->bytes.data() + at, std::min(size, block->length - at)};
}

std::size_t ArchiveView::copyAt(uint64_t offset, char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::string_view bytes = bytesAt(offset + done, size - done);
        // Empty means the archive's end or a failed read, and breaking here is what stops the loop
        // from spinning.
        if (bytes.empty()) {
            break;
        }
        std::memcpy(buffer + done, bytes.data(), bytes.size());
        done += bytes.size();
    }
    return done;
}

}  // namespace pakbin
