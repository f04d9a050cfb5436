// The benchmarks' own allocator: every operator new and delete of the
// program goes through it, so that a benchmark can read how many blocks it
// allocated and how much heap is in use and was at its peak. Included by
// exactly one source of each benchmark program.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> heapInUse{0};
std::atomic<size_t> heapPeak{0};
std::atomic<uint64_t> heapAllocations{0};

void* allocate(size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++heapAllocations;
    const size_t now = heapInUse += malloc_usable_size(block);
    size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void release(void* block)
{
    if (block != nullptr) {
        heapInUse -= malloc_usable_size(block);
        std::free(block);
    }
}

}  // namespace

void* operator new(size_t size)
{
    return allocate(size);
}

void* operator new[](size_t size)
{
    return allocate(size);
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete(void* block, size_t) noexcept
{
    release(block);
}

void operator delete[](void* block, size_t) noexcept
{
    release(block);
}
