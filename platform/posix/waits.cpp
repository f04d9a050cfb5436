/*
 * Waits for the calling thread. waitForObjects resolves the handles, sends a lone named event to
 * its own wait and refuses devices, then waitOn loops under the dispatch lock: it takes the lowest
 * signalled object, runs queued calls in an alertable wait, or else sleeps in epoll until the
 * deadline or the nearest object's own due time. Wake-ups drain the wake descriptor, rearm the
 * clock watch or complete device I/O by tag, and the loop looks again. WaiterRegistration keeps
 * the thread on each object's waiter list for the whole wait; waitForDescriptor pairs it with poll
 * on one descriptor.
 */
#include "platform/waits.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/last_error.h"
#include "platform/posix/descriptor_wait.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/named_event_wait.h"
#include "platform/posix/wait_tags.h"

namespace platform {

namespace {

using detail::ThreadContext;
using detail::WaitableObject;

// At most this many ready entries are handled per epoll_wait call.
constexpr int kEventsPerPoll = 16;

WaitResult failed(uint32_t code)
{
    setLastError(code);
    return WaitResult{WaitStatus::Failed, 0};
}

// The objects' waiter lists name this thread for as long as it waits, so
// that a change of any of them wakes it.
class WaiterRegistration {
public:
    WaiterRegistration(const std::vector<std::shared_ptr<WaitableObject>>& objects,
                       ThreadContext& context)
        : objects_(objects), context_(context)
    {
        for (const auto& object : objects_) {
            object->addWaiter(&context_);
        }
    }
    // Declared after the unique_lock in both callers, so it is destroyed first and the removal
    // happens with the dispatch lock held, on every return path.
    ~WaiterRegistration()
    {
        for (const auto& object : objects_) {
            object->removeWaiter(&context_);
        }
    }
    WaiterRegistration(const WaiterRegistration&) = delete;
    WaiterRegistration& operator=(const WaiterRegistration&) = delete;

private:
    // A reference, not a copy: the vector must outlive the registration, as it does in both
    // callers, where it is declared earlier.
    const std::vector<std::shared_ptr<WaitableObject>>& objects_;
    ThreadContext& context_;
};

// With the dispatch lock held: the lowest signalled object, consumed.
bool takeSignalled(const std::vector<std::shared_ptr<WaitableObject>>& objects,
                   ThreadContext& context, WaitResult& result)
{
    // Scanning in order makes the lowest index win: with objects 0 and 2 signalled, index 0 is
    // consumed and reported, and object 2 is left untouched.
    for (size_t index = 0; index < objects.size(); ++index) {
        if (objects[index]->isSignalledFor(context)) {
            const auto how = objects[index]->satisfy(context);
            result.status = how == detail::Satisfaction::Abandoned ? WaitStatus::Abandoned
                                                                   : WaitStatus::Signalled;
            result.index = index;
            return true;
        }
    }
    return false;
}

// -1 means that no object has a time of its own; otherwise the smallest one, so -1, 30 and 5 give
// 5.
int64_t nextObjectSignal(const std::vector<std::shared_ptr<WaitableObject>>& objects)
{
    int64_t next = -1;
    for (const auto& object : objects) {
        const int64_t due = object->millisecondsUntilSignal();
        if (due >= 0 && (next < 0 || due < next)) {
            next = due;
        }
    }
    return next;
}

// The deadline is a monotonic moment in nanoseconds, -1 for none; the result is epoll's
// milliseconds, -1 meaning no limit. A deadline 120 ms away and an object due in 40 give 40. The
// cap fits epoll's int argument.
int pollTimeout(int64_t deadline, int64_t objectDue)
{
    int64_t timeout = -1;
    if (deadline >= 0) {
        timeout = detail::millisecondsUntil(deadline);
    }
    if (objectDue >= 0 && (timeout < 0 || objectDue < timeout)) {
        timeout = objectDue;
    }
    return static_cast<int>(std::min<int64_t>(timeout, std::numeric_limits<int>::max()));
}

WaitResult waitOn(const std::vector<std::shared_ptr<WaitableObject>>& objects,
                  uint32_t timeoutMilliseconds, bool alertable)
{
    const std::shared_ptr<ThreadContext> context = detail::currentThreadContext();
    if (!context) {
        return WaitResult{WaitStatus::Failed, 0};
    }
    // The milliseconds are widened before multiplying, so even the largest finite time-out fits in
    // nanoseconds.
    const int64_t deadline =
        timeoutMilliseconds == kInfiniteWait
            ? -1
            : detail::monotonicNanoseconds() +
                  int64_t{timeoutMilliseconds} * detail::kNanosecondsPerMillisecond;
    std::unique_lock lock(detail::dispatchLock());
    WaiterRegistration registration(objects, *context);
    // Even a wait that may not block looks once at what is ready, so that
    // a zero time-out still collects completed device operations.
    bool looked = false;
    for (;;) {
        WaitResult result;
        if (takeSignalled(objects, *context, result)) {
            return result;
        }
        if (alertable && !context->calls.empty()) {
            // Only what is queued now runs: a call that queues another
            // cannot keep the thread here for ever.
            std::deque<std::function<void()>> batch;
            batch.swap(context->calls);
            // The calls run without the lock, so they may take the dispatch lock themselves.
            lock.unlock();
            for (auto& call : batch) {
                call();
            }
            // Clearing before relocking destroys whatever the calls captured without holding the
            // lock.
            batch.clear();
            lock.lock();
            return WaitResult{WaitStatus::IoCompletion, 0};
        }
        const int timeout = pollTimeout(deadline, nextObjectSignal(objects));
        if (timeout == 0 && looked) {
            return WaitResult{WaitStatus::Timeout, 0};
        }
        // Unlocked while sleeping, so that other threads can change the objects; registered, such
        // a change writes this thread's wake descriptor, ending epoll_wait.
        lock.unlock();
        std::array<epoll_event, kEventsPerPoll> events{};
        const int ready = epoll_wait(alertable ? context->alertEpoll : context->waitEpoll,
                                     events.data(), kEventsPerPoll, timeout);
        // Saved before lock.lock(), which may change errno.
        const int error = errno;
        lock.lock();
        looked = true;
        if (ready < 0) {
            // A retry recomputes the time-out from the fixed deadline, so a signal does not
            // lengthen the wait.
            if (error == EINTR) {
                continue;
            }
            return failed(static_cast<uint32_t>(error));
        }
        for (int i = 0; i < ready; ++i) {
            // Tags are device handle values, except the two reserved ones from wait_tags.h.
            const uint64_t tag = events[static_cast<size_t>(i)].data.u64;
            if (tag == detail::kWakeTag) {
                uint64_t count = 0;
                // Draining the counter keeps the wake descriptor from reporting ready again at
                // once; the read's result does not matter.
                [[maybe_unused]] const ssize_t got = read(context->wakeFd, &count, sizeof count);
            } else if (tag == detail::kClockTag) {
                context->rearmClockWatch();
            } else {
                detail::completeReadyDeviceIo(tag, *context);
            }
        }
    }
}

}  // namespace

namespace detail {

// Waits for a descriptor's poll events, for an optional plain event or for a monotonic deadline;
// only ObjectKind::Event is accepted as the watched handle.
DescriptorWait waitForDescriptor(int descriptor, short events, Handle watched, int64_t deadline)
{
    std::vector<std::shared_ptr<WaitableObject>> objects;
    if (watched) {
        std::shared_ptr<Object> object = lookupHandle(watched);
        if (!object) {
            return DescriptorWait::Failed;
        }
        if (object->kind() != ObjectKind::Event) {
            setInvalidArgument();
            return DescriptorWait::Failed;
        }
        objects.push_back(std::static_pointer_cast<WaitableObject>(object));
    }
    const std::shared_ptr<ThreadContext> context = currentThreadContext();
    if (!context) {
        return DescriptorWait::Failed;
    }
    std::unique_lock lock(dispatchLock());
    // Registered, a set of the event writes this thread's wake descriptor,
    // which the poll below watches beside the device's.
    WaiterRegistration registration(objects, *context);
    for (;;) {
        // The event is looked at before the descriptor and only tested, never satisfied, so it
        // stays set and wins over a ready descriptor.
        if (!objects.empty() && objects.front()->isSignalledFor(*context)) {
            return DescriptorWait::EventSet;
        }
        const int64_t left = millisecondsUntil(deadline);
        if (left == 0) {
            return DescriptorWait::Timeout;
        }
        lock.unlock();
        std::array<pollfd, 2> entries{pollfd{descriptor, events, 0},
                                      pollfd{context->wakeFd, POLLIN, 0}};
        const int ready =
            poll(entries.data(), entries.size(),
                 static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max())));
        const int error = errno;
        lock.lock();
        if (ready < 0) {
            if (error == EINTR) {
                continue;
            }
            setLastError(static_cast<uint32_t>(error));
            return DescriptorWait::Failed;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(context->wakeFd, &count, sizeof count);
        }
        // Any returned event counts as ready, error and hang-up included.
        if (entries[0].revents != 0) {
            return DescriptorWait::Ready;
        }
    }
}

}  // namespace detail

// Handles are checked in order, so an unknown handle before a named event fails before the
// named-event rule is applied. An empty span reaches waitOn with no objects and ends only by
// time-out, queued calls or failure.
WaitResult waitForObjects(std::span<const Handle> handles, uint32_t timeoutMilliseconds,
                          bool alertable)
{
    if (handles.size() > kMaximumWaitObjects) {
        return failed(EINVAL);
    }
    std::vector<std::shared_ptr<WaitableObject>> objects;
    objects.reserve(handles.size());
    for (const Handle handle : handles) {
        std::shared_ptr<detail::Object> object = detail::lookupHandle(handle);
        if (!object) {
            return WaitResult{WaitStatus::Failed, 0};
        }
        if (object->kind() == detail::ObjectKind::NamedEvent) {
            if (handles.size() != 1 || alertable) {
                return failed(EINVAL);
            }
            return detail::waitNamedEvent(*object, timeoutMilliseconds);
        }
        if (object->kind() == detail::ObjectKind::Device) {
            return failed(EINVAL);
        }
        objects.push_back(std::static_pointer_cast<WaitableObject>(object));
    }
    return waitOn(objects, timeoutMilliseconds, alertable);
}

WaitResult waitForObject(Handle handle, uint32_t timeoutMilliseconds, bool alertable)
{
    return waitForObjects(std::span<const Handle>(&handle, 1), timeoutMilliseconds, alertable);
}

// With no objects, only queued calls (IoCompletion), the time-out or a failure end it.
WaitStatus sleepAlertable(uint32_t timeoutMilliseconds)
{
    return waitOn({}, timeoutMilliseconds, true).status;
}

}  // namespace platform
