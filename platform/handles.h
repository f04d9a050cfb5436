// Handles on the objects of the threads-and-devices part of this layer:
// events, mutexes, waitable timers, threads, devices and the named event.
//
// A handle is a plain value, copied freely like a Windows HANDLE. The object
// lives until its handle is closed and nothing uses it any more (a wait in
// progress keeps it alive). Handle values are never reused, so a closed
// handle stays invalid for good: every operation on it, a wait included,
// fails with EBADF in lastError(). The null handle is never valid.
#pragma once

#include <cstdint>

namespace platform {

struct Handle {
    uint64_t value = 0;

    explicit operator bool() const { return value != 0; }
    friend bool operator==(Handle, Handle) = default;
};

inline constexpr Handle kNullHandle{};

// Closes the handle. Closing a thread's handle leaves the thread running;
// closing a device's cancels its pending operations first (see devices.h).
// False with EBADF for a handle that is null, unknown or closed already.
bool closeHandle(Handle handle);

// Owns one handle and closes it when it goes, for code that would otherwise
// have to remember every early return.
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    Handle get() const { return handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    Handle release()
    {
        const Handle handle = handle_;
        handle_ = kNullHandle;
        return handle;
    }
    void reset(Handle handle = kNullHandle)
    {
        if (handle_) {
            closeHandle(handle_);
        }
        handle_ = handle;
    }

private:
    Handle handle_;
};

}  // namespace platform
