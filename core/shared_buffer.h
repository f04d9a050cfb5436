// Reference-counted byte blocks (sSharedBuffer) and the handles that share
// them (sProtocolBuffer): every message, request and server command of the
// library travels as one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/critical_section.h"

// The largest block anywhere in the library.
inline constexpr uint32_t kMaxSharedBufferSize = 16640;

// The process-wide lock of every block's count. It lives from its first use
// to the end of the process and is never torn down: a thread still running
// while the process exits must not count without it or through a destroyed
// one.
platform::CriticalSection& SharedBufferLock();

// One block with its protocol type and the number of handles sharing it.
// Made with a count of 0; the release that brings the count back to 0
// destroys it, so a block nobody ever shared goes with its first release.
class sSharedBuffer {
public:
    // Copies `size` bytes. Size 0, a size above kMaxSharedBufferSize, a null
    // source or a failed allocation give an empty buffer (type kept).
    sSharedBuffer(int32_t type, uint32_t size, const uint8_t* data);
    // Takes over the caller's block under the same conditions; when they
    // fail the buffer is empty and `block` stays the caller's. Null only
    // when the buffer itself cannot be allocated.
    static sSharedBuffer* Attach(uint32_t size, std::unique_ptr<uint8_t[]>& block, int32_t type);
    virtual ~sSharedBuffer() = default;
    sSharedBuffer(const sSharedBuffer&) = delete;
    sSharedBuffer& operator=(const sSharedBuffer&) = delete;

    bool IsValid() const
    {
        return mpData != nullptr && mSize >= 1 && mSize <= kMaxSharedBufferSize;
    }
    // Gives up one share (see the class comment).
    void Release();
    // A handle's new share; only handles call it.
    void AddShare();

    uint8_t* Data() const { return mpData.get(); }
    uint32_t Size() const { return mSize; }
    int32_t Type() const { return mType; }
    uint32_t RefCount() const;

private:
    explicit sSharedBuffer(int32_t type) : mType(type) {}

    std::unique_ptr<uint8_t[]> mpData;
    uint32_t mSize = 0;
    const int32_t mType;
    uint32_t mRefCount = 0;
};

// A handle on one block, holding one count of it for as long as it holds
// it. Copies share the block and carry the time stamp and the valid flag.
class sProtocolBuffer {
public:
    // An empty, invalid handle with a zero time stamp.
    sProtocolBuffer() = default;
    // Time-stamped now; shares the block when it is valid, else holds
    // nothing (an invalid block is neither shared nor freed).
    explicit sProtocolBuffer(sSharedBuffer* buffer);
    sProtocolBuffer(const sProtocolBuffer& other);
    sProtocolBuffer& operator=(const sProtocolBuffer& other);
    virtual ~sProtocolBuffer();

    virtual bool IsValid() const { return mbValid; }
    // Sets the flag from the block's validity and returns it.
    virtual bool Validate();

    // The block of a valid handle, else null, 0 and -1.
    uint8_t* GetData() const;
    uint32_t GetSize() const;
    int32_t GetType() const;
    // System time (file time) at which the handle was made from its block.
    uint64_t GetTimestamp() const { return mTimestamp; }
    // The block held, valid handle or not; for making another kind of
    // handle on it.
    sSharedBuffer* GetSharedBuffer() const { return mpBuffer; }

protected:
    sSharedBuffer* mpBuffer = nullptr;
    uint64_t mTimestamp = 0;
    bool mbValid = false;
};
