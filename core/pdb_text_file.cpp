/*
 * Turns a file, a module resource or in-memory bytes into one decoded wide string and serves it
 * line by line. Every constructor that gets bytes ends in Decode, the only place that sets the
 * valid status and resets the cursor. Each failure path leaves a status number instead, and
 * ReadLine then returns false at once. The read-pause hook is a process-wide std::function called
 * between taking a file's size and reading its bytes.
 */
#include "core/pdb_text_file.h"

#include <new>
#include <utility>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace core {

namespace {

// A function-local static gives one hook shared by all readers, created on first use.
PDBTextFileReadPause& readPause()
{
    static PDBTextFileReadPause pause;
    return pause;
}

}  // namespace

void SetPDBTextFileReadPause(PDBTextFileReadPause pause)
{
    readPause() = std::move(pause);
}

cPDBTextFile::cPDBTextFile(const std::wstring& fileName)
{
    if (fileName.empty()) {
        return;
    }
    platform::InputFile file;
    if (!file.openRegular(fileName)) {
        mStatus = platform::lastError();
        return;
    }
    const std::optional<uint64_t> size = file.size();
    // The size is refused when unknown or above kLargestFile, compared on all 64 bits.
    if (!size || *size > kLargestFile) {
        mStatus = kStatusBadSize;
        return;
    }
    if (*size == 0) {
        mStatus = kStatusEmptyFile;
        return;
    }
    std::string bytes;
    // An allocation failure becomes a status instead of an exception leaving the constructor.
    try {
        bytes.resize(static_cast<size_t>(*size));
    } catch (const std::bad_alloc&) {
        mStatus = kStatusNoMemory;
        return;
    }
    if (readPause()) {
        readPause()(fileName);
    }
    // A short read is not a failure; the buffer is cut to the bytes read below.
    const std::optional<size_t> read = file.readAt(0, bytes.data(), bytes.size());
    if (!read) {
        mStatus = platform::lastError();
        return;
    }
    // A file that shrank after its size was taken is read at the length it
    // has now, as a mapping of it would be. One that shrank to nothing is
    // as unreadable as a file found empty, not an empty table.
    if (*read == 0) {
        mStatus = kStatusEmptyFile;
        return;
    }
    bytes.resize(*read);
    Decode(bytes);
}

cPDBTextFile::cPDBTextFile(const platform::LoadedModule& module, uint16_t resourceID,
                           const std::wstring& typeName)
{
    const std::optional<std::string_view> bytes =
        platform::findModuleResource(module, platform::toUtf8(typeName), uint32_t{resourceID});
    if (!bytes) {
        mStatus = kStatusNoResource;
        return;
    }
    // A resource of no bytes is not a text, however the system would
    // answer for it.
    if (bytes->empty()) {
        mStatus = kStatusNoResourceData;
        return;
    }
    Decode(*bytes);
}

cPDBTextFile::cPDBTextFile(std::string_view bytes)
{
    Decode(bytes);
}

void cPDBTextFile::Decode(std::string_view bytes)
{
    try {
        // A byte-order mark counts only when the byte count is even, so an odd-length text
        // starting with FF FE is decoded as UTF-8. The mark itself is dropped from the text.
        if (bytes.size() % 2 == 0 && bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
            mText = platform::fromUtf16(bytes.substr(2), false);
        } else if (bytes.size() % 2 == 0 && bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
            mText = platform::fromUtf16(bytes.substr(2), true);
        } else {
            mText = platform::fromUtf8(bytes);
        }
    } catch (const std::bad_alloc&) {
        mText.clear();
        mStatus = kStatusNoMemory;
        return;
    }
    // Status and cursor are set only after decoding succeeded.
    mCursor = 0;
    mStatus = kStatusValid;
}

bool cPDBTextFile::IsValid() const
{
    return mStatus == kStatusValid;
}

bool cPDBTextFile::ReadLine(std::wstring& line)
{
    if (!IsValid() || mCursor >= mText.size()) {
        return false;
    }
    size_t end = mText.find(L'\n', mCursor);
    if (end == std::wstring::npos) {
        end = mText.size();
    }
    size_t length = end - mCursor;
    if (length > 0 && mText[end - 1] == L'\r') {
        --length;
    }
    line.assign(mText, mCursor, length);
    // Moving to end + 1 steps past the line feed. For the text "a\n", the first call gives "a" and
    // leaves the cursor at the size, so the next call returns false and no empty last line
    // appears.
    mCursor = end + 1;
    return true;
}

}  // namespace core
