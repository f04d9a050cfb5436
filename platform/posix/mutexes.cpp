/*
 * Mutex handles that a thread owns and may take again while it holds them. Owner, count and the
 * owner's owned list change only under dispatchLock. satisfy grants or re-grants the mutex to a
 * waiter and lists it in that thread's owned list. release undoes one grant. abandon drops the
 * owner, wakes the waiters and makes the next grant report Abandoned.
 */
#include "platform/mutexes.h"

#include <algorithm>
#include <cerrno>

#include "platform/last_error.h"
#include "platform/posix/kernel_objects.h"

namespace platform {

namespace {

class MutexObject : public detail::WaitableObject, public detail::OwnedObject {
public:
    MutexObject() : WaitableObject(detail::ObjectKind::Mutex) {}
    // Taking itself out of its owner's list keeps that list from holding a pointer to a destroyed
    // mutex; an unowned mutex has nothing to take out.
    ~MutexObject() override
    {
        std::lock_guard guard(detail::dispatchLock());
        if (owner_ != nullptr) {
            forgetOwner();
        }
    }

    bool isSignalledFor(const detail::ThreadContext& waiter) override
    {
        // Free, or already held by this very waiter, which is what lets the owner take it again.
        return owner_ == nullptr || owner_ == &waiter;
    }

    detail::Satisfaction satisfy(detail::ThreadContext& waiter) override
    {
        if (owner_ == nullptr) {
            owner_ = &waiter;
            waiter.owned.push_back(this);
        }
        // Every grant, first or repeated, adds one: an owner that waits twice has count 2 and must
        // release twice before the mutex is free.
        ++count_;
        // Only the first grant after an abandon sees Abandoned; the mark is cleared there.
        if (abandoned_) {
            abandoned_ = false;
            return detail::Satisfaction::Abandoned;
        }
        return detail::Satisfaction::Signalled;
    }

    void abandon() override
    {
        forgetOwner();
        abandoned_ = true;
        wakeWaiters();
    }

    bool release(const detail::ThreadContext& caller)
    {
        // Only the owning thread may release; releaseMutex turns this false into EPERM.
        if (owner_ != &caller) {
            return false;
        }
        // Waiters are woken only when the last nested grant is given back.
        if (--count_ == 0) {
            forgetOwner();
            wakeWaiters();
        }
        return true;
    }

private:
    void forgetOwner()
    {
        // Needs an owner; it removes this mutex from the owner's list and zeroes the count as
        // well.
        auto& owned = owner_->owned;
        owned.erase(std::remove(owned.begin(), owned.end(), this), owned.end());
        owner_ = nullptr;
        count_ = 0;
    }

    detail::ThreadContext* owner_ = nullptr;
    uint32_t count_ = 0;
    bool abandoned_ = false;
};

}  // namespace

Handle createMutex(bool initiallyOwned)
{
    auto mutex = std::make_shared<MutexObject>();
    if (initiallyOwned) {
        // Initial ownership needs a context for the calling thread; without one no handle is made.
        const std::shared_ptr<detail::ThreadContext> context = detail::currentThreadContext();
        if (!context) {
            return kNullHandle;
        }
        std::lock_guard guard(detail::dispatchLock());
        // Granting through satisfy sets the owner, count 1 and the owned-list entry exactly as a
        // wait would.
        mutex->satisfy(*context);
    }
    return detail::insertHandle(std::move(mutex));
}

bool releaseMutex(Handle mutex)
{
    const auto object = detail::lookupHandleOf<MutexObject>(mutex, detail::ObjectKind::Mutex);
    if (!object) {
        return false;
    }
    const std::shared_ptr<detail::ThreadContext> context = detail::currentThreadContext();
    std::lock_guard guard(detail::dispatchLock());
    // A missing context and a caller that does not own the mutex both end as EPERM.
    if (!context || !object->release(*context)) {
        setLastError(EPERM);
        return false;
    }
    return true;
}

}  // namespace platform
