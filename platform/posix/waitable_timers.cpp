#include "platform/waitable_timers.h"

#include "platform/posix/kernel_objects.h"
#include "platform/system_time.h"

namespace platform {

namespace {

constexpr int64_t kFileTimeUnitsPerMillisecond = 10000;

// A timer keeps its due time as it was given: relative ones as a moment
// of the monotonic clock, absolute ones as a system time, judged against
// the system time whenever somebody looks (a setting of the clock wakes
// every wait, see thread_context.cpp).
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
            // Rounded up: a timer never signals before its time.
            const int64_t units = -dueTime;
            due_ = detail::monotonicMilliseconds() + units / kFileTimeUnitsPerMillisecond +
                   (units % kFileTimeUnitsPerMillisecond != 0 ? 1 : 0);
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
            const int64_t left = due_ - detail::monotonicMilliseconds();
            return left > 0 ? left : 0;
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
