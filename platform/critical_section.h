// Critical sections: a recursive lock taken without a time-out, for short
// holds within one process. The spin count that Windows tunes them with has
// no meaning here and is accepted only so that callers can state it.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0) { static_cast<void>(spinCount); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { mutex_.lock(); }
    bool tryEnter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }

    // For std::lock_guard and std::unique_lock.
    void lock() { enter(); }
    bool try_lock() { return tryEnter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace platform
