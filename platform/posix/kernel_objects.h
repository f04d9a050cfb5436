// What lies behind the handles of threads, waits and devices: the objects,
// the handle table, the per-thread wait context and the one lock over all
// their state. Private to the Linux implementation.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/handles.h"

namespace platform::detail {

struct ThreadContext;

enum class ObjectKind { Event, Mutex, Timer, Thread, Device, NamedEvent };

class Object {
public:
    explicit Object(ObjectKind kind) : kind_(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectKind kind() const { return kind_; }
    // Its handle was closed; called without any lock held.
    virtual void closed() {}

private:
    const ObjectKind kind_;
};

Handle insertHandle(std::shared_ptr<Object> object);
// The object, or null with EBADF.
std::shared_ptr<Object> lookupHandle(Handle handle);

// lastError() = EINVAL.
void setInvalidArgument();

// The object when it is of that kind; null with EBADF (no such handle) or
// EINVAL (another kind).
template <class T>
std::shared_ptr<T> lookupHandleOf(Handle handle, ObjectKind kind);

// One lock over the state of every waitable object, every thread's queue
// of calls and every pending device operation, so that a wait decides
// which object wins and consumes it in one step (the Windows kernel's
// dispatcher lock plays the same part). Never held while the handle table
// is locked; system calls made under it never block.
std::mutex& dispatchLock();

enum class Satisfaction { Signalled, Abandoned };

class WaitableObject : public Object {
public:
    using Object::Object;

    // The rest is called with dispatchLock() held.
    virtual bool isSignalledFor(const ThreadContext& waiter) = 0;
    virtual Satisfaction satisfy(ThreadContext& waiter) = 0;
    // Milliseconds until the object signals by itself, or -1 (only timers
    // do).
    virtual int64_t millisecondsUntilSignal() { return -1; }

    void addWaiter(ThreadContext* waiter) { waiters_.push_back(waiter); }
    void removeWaiter(ThreadContext* waiter);
    void wakeWaiters();

private:
    std::vector<ThreadContext*> waiters_;
};

// Gives up ownership when its owner ends; see mutexes.cpp.
class OwnedObject {
public:
    virtual void abandon() = 0;

protected:
    ~OwnedObject() = default;
};

// Everything one thread needs to wait: an eventfd that other threads write
// to when something it waits for changes, a timerfd that reports setting
// the wall clock (its watch), and two epoll sets: one for plain waits and one that also
// holds the sockets of its pending device operations, for alertable waits.
struct ThreadContext {
    ThreadContext();
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    bool ok() const { return alertEpoll >= 0; }
    // Makes the thread's current or next wait look again.
    void wake() const;
    // Arms the watch for a setting of the clock (clock_watch.cpp) from the
    // wall clock's current reading, or from `wallSeconds` as if it read
    // that (giving the moment armed, in seconds since 1970).
    void armClockWatch() const;
    int64_t armClockWatch(int64_t wallSeconds) const;
    // Takes what the watch reported and arms it again.
    void rearmClockWatch();

    const uint32_t id;
    int wakeFd = -1;
    int clockFd = -1;
    int waitEpoll = -1;
    int alertEpoll = -1;

    // Only the thread itself touches it: how often its watch went off.
    uint64_t clockWatchFirings = 0;

    // Under dispatchLock():
    std::deque<std::function<void()>> calls;
    bool ended = false;
    std::vector<OwnedObject*> owned;
    // Device handle value -> the epoll events this thread waits for on it.
    std::map<uint64_t, uint32_t> deviceInterest;
};

// The calling thread's context, made on first use; null when the system
// refused its descriptors (the reason in lastError()).
std::shared_ptr<ThreadContext> currentThreadContext();
// Makes `context` the calling thread's; a new thread does this first.
void adoptThreadContext(std::shared_ptr<ThreadContext> context);
// See releaseHostThreads (threads.h).
void releaseHostThreadContexts();
// The calling thread is ending: abandons what it owns, forgets its pending
// device operations and drops its queued calls.
void endThreadContext(ThreadContext& context);
// The system time was changed: every thread judges its timers again.
void wakeAllThreads();

uint32_t newThreadId();

// Device operations, for the waits (device_io.cpp). With dispatchLock()
// held: performs what is ready of `context`'s operations on the device and
// queues their completions to it.
void completeReadyDeviceIo(uint64_t device, ThreadContext& context);
// With dispatchLock() held: the ending context's operations go without a
// completion.
void forgetDeviceIo(ThreadContext& context);

template <class T>
std::shared_ptr<T> lookupHandleOf(Handle handle, ObjectKind kind)
{
    std::shared_ptr<Object> object = lookupHandle(handle);
    if (!object) {
        return nullptr;
    }
    if (object->kind() != kind) {
        setInvalidArgument();
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

}  // namespace platform::detail
