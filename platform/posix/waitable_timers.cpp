#include "platform/waitable_timers.h"

#include <cstdint>
#include <limits>

#include "platform/posix/kernel_objects.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/system_time.h"

namespace platform {

namespace {

constexpr int64_t kFileTimeUnitsPerMillisecond = 10000;
constexpr int64_t kNanosecondsPerFileTimeUnit = 100;
// In file-time units (73 years): its nanoseconds added to any reading of
// the monotonic clock still fit in 64 bits.
constexpr int64_t kLongestRelativeDue =
    std::numeric_limits<int64_t>::max() / 4 / kNanosecondsPerFileTimeUnit;

// A timer keeps its due time as it was given: relative ones as a moment
// of the monotonic clock in nanoseconds, absolute ones as a system time,
// judged against the system time whenever somebody looks (a setting of the
// clock wakes every wait, see thread_context.cpp). Neither is ever rounded
// down, so a timer never signals before its time.
class TimerObject : public detail::WaitableObject {
public:
    explicit TimerObject(bool manualReset)
        : WaitableObject(detail::ObjectKind::Timer), manualReset_(manualReset)
    {}

    bool isSignalledFor(const detail::ThreadContext&) override
    {
        catchUp();
        return signalled_;
    }

    detail::Satisfaction satisfy(detail::ThreadContext&) override
    {
        if (!manualReset_) {
            signalled_ = false;
        }
        return detail::Satisfaction::Signalled;
    }

    int64_t millisecondsUntilSignal() override
    {
        if (signalled_) {
            return 0;
        }
        return armed_ ? millisecondsUntilDue() : -1;
    }

    void set(int64_t dueTime)
    {
        signalled_ = false;
        armed_ = true;
        absolute_ = dueTime >= 0;
        if (absolute_) {
            due_ = dueTime;
        } else {
            // A longer relative time is for ever anyway; limiting it keeps
            // the sum below from overflowing.
            const int64_t units = dueTime < -kLongestRelativeDue ? kLongestRelativeDue : -dueTime;
            due_ = detail::monotonicNanoseconds() + units * kNanosecondsPerFileTimeUnit;
        }
        wakeWaiters();
    }

    void cancel()
    {
        // One that is due already has signalled; cancelling keeps that.
        catchUp();
        armed_ = false;
    }

private:
    void catchUp()
    {
        if (armed_ && millisecondsUntilDue() == 0) {
            armed_ = false;
            signalled_ = true;
        }
    }

    int64_t millisecondsUntilDue() const
    {
        if (!absolute_) {
            return detail::millisecondsUntil(due_);
        }
        const uint64_t now = systemTimeAsFileTime();
        const auto due = static_cast<uint64_t>(due_);
        if (due <= now) {
            return 0;
        }
        const uint64_t units = due - now;
        return static_cast<int64_t>(units / kFileTimeUnitsPerMillisecond +
                                    (units % kFileTimeUnitsPerMillisecond != 0 ? 1 : 0));
    }

    const bool manualReset_;
    bool armed_ = false;
    bool signalled_ = false;
    bool absolute_ = false;
    int64_t due_ = 0;
};

std::shared_ptr<TimerObject> timerObject(Handle timer)
{
    return detail::lookupHandleOf<TimerObject>(timer, detail::ObjectKind::Timer);
}

}  // namespace

Handle createWaitableTimer(bool manualReset)
{
    return detail::insertHandle(std::make_shared<TimerObject>(manualReset));
}

bool setWaitableTimer(Handle timer, int64_t dueTime)
{
    const auto object = timerObject(timer);
    if (!object) {
        return false;
    }
    std::lock_guard guard(detail::dispatchLock());
    object->set(dueTime);
    return true;
}

bool cancelWaitableTimer(Handle timer)
{
    const auto object = timerObject(timer);
    if (!object) {
        return false;
    }
    std::lock_guard guard(detail::dispatchLock());
    object->cancel();
    return true;
}

}  // namespace platform
