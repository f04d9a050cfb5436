/*
 * Counts shares of byte blocks under one process-wide lock. A sSharedBuffer owns its bytes and
 * deletes itself when a release leaves its count at 0. Each sProtocolBuffer adds a share when it
 * takes a valid block by construction, copy or assignment, and releases it when destroyed or
 * reassigned. The getters read through a handle only while its valid flag is set.
 */
#include "core/shared_buffer.h"
#include "platform/module_objects.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/system_time.h"

namespace {
constexpr uint32_t kSpinCount = 5000;
}  // namespace

platform::CriticalSection& SharedBufferLock()
{
    // Made on the first call; a function-local static is initialized once even when threads race
    // to it.
    static auto* const lock = platform::madeForTheModule(new platform::CriticalSection(kSpinCount),
                                                         platform::ModuleObjectRank::Locks);
    return *lock;
}

sSharedBuffer::sSharedBuffer(int32_t type, uint32_t size, const uint8_t* data) : mType(type)
{
    if (size == 0 || size > kMaxSharedBufferSize || data == nullptr) {
        return;
    }
    mpData.reset(new (std::nothrow) uint8_t[size]);
    // A failed allocation leaves mSize at 0, so IsValid reports the buffer empty.
    if (mpData) {
        std::memcpy(mpData.get(), data, size);
        mSize = size;
    }
}

sSharedBuffer* sSharedBuffer::Attach(uint32_t size, std::unique_ptr<uint8_t[]>& block, int32_t type)
{
    auto* buffer = new (std::nothrow) sSharedBuffer(type);
    // Checked after allocating, so a bad size or an empty block still yields a non-null, empty
    // buffer.
    if (buffer != nullptr && size >= 1 && size <= kMaxSharedBufferSize && block) {
        buffer->mpData = std::move(block);
        buffer->mSize = size;
    }
    return buffer;
}

uint32_t sSharedBuffer::RefCount() const
{
    std::lock_guard guard(SharedBufferLock());
    return mRefCount;
}

void sSharedBuffer::AddShare()
{
    std::lock_guard guard(SharedBufferLock());
    ++mRefCount;
}

void sSharedBuffer::Release()
{
    std::lock_guard guard(SharedBufferLock());
    if (mRefCount > 0) {
        --mRefCount;
    }
    if (mRefCount == 0) {
        delete this;
    }
}

sProtocolBuffer::sProtocolBuffer(sSharedBuffer* buffer)
    : mTimestamp(platform::systemTimeAsFileTime())
{
    if (buffer != nullptr && buffer->IsValid()) {
        buffer->AddShare();
        mpBuffer = buffer;
        mbValid = true;
    }
}

sProtocolBuffer::sProtocolBuffer(const sProtocolBuffer& other)
    : mpBuffer(other.mpBuffer), mTimestamp(other.mTimestamp), mbValid(other.mbValid)
{
    if (mpBuffer != nullptr) {
        mpBuffer->AddShare();
    }
}

sProtocolBuffer& sProtocolBuffer::operator=(const sProtocolBuffer& other)
{
    sSharedBuffer* const held = mpBuffer;
    // When both handles hold the same block, self-assignment included, it is neither released nor
    // shared again: at a count of 1 a release would delete it before it could be added back.
    if (held != nullptr && held != other.mpBuffer) {
        held->Release();
    }
    mTimestamp = other.mTimestamp;
    if (other.mpBuffer != nullptr && other.mpBuffer->IsValid()) {
        // The same block held already keeps its one count.
        if (held != other.mpBuffer) {
            other.mpBuffer->AddShare();
        }
        mpBuffer = other.mpBuffer;
        mbValid = other.mbValid;
    } else {
        mpBuffer = nullptr;
        mbValid = false;
    }
    return *this;
}

sProtocolBuffer::~sProtocolBuffer()
{
    if (mpBuffer != nullptr) {
        mpBuffer->Release();
        mpBuffer = nullptr;
    }
    mbValid = false;
}

bool sProtocolBuffer::Validate()
{
    mbValid = mpBuffer != nullptr && mpBuffer->IsValid();
    return mbValid;
}

uint8_t* sProtocolBuffer::GetData() const
{
    return IsValid() ? mpBuffer->Data() : nullptr;
}

uint32_t sProtocolBuffer::GetSize() const
{
    return IsValid() ? mpBuffer->Size() : 0;
}

int32_t sProtocolBuffer::GetType() const
{
    return IsValid() ? mpBuffer->Type() : -1;
}
