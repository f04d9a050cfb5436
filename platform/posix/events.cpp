/*
 * Win32-style events built on the shared waitable-object machinery. createEvent registers an
 * EventObject in the handle table, and setEvent and resetEvent find it again through
 * eventObject(). Named events share these handles but go to the named-event functions. Plain
 * events change their flag under detail::dispatchLock().
 */
#include "platform/events.h"

#include <new>

#include "platform/posix/kernel_objects.h"
#include "platform/posix/named_event_wait.h"

namespace platform {

namespace {

class EventObject : public detail::WaitableObject {
public:
    EventObject(bool manualReset, bool signalled)
        : WaitableObject(detail::ObjectKind::Event), manualReset_(manualReset),
          signalled_(signalled)
    {}

    bool isSignalledFor(const detail::ThreadContext&) override { return signalled_; }
    // Runs when a wait is satisfied through this event. An auto-reset event drops back to
    // unsignalled here, so later waiters block until the next set().
    detail::Satisfaction satisfy(detail::ThreadContext&) override
    {
        if (!manualReset_) {
            signalled_ = false;
        }
        return detail::Satisfaction::Signalled;
    }

    void set()
    {
        // Only a change from unsignalled to signalled wakes waiters; setting an event that is
        // already signalled changes nothing.
        if (!signalled_) {
            signalled_ = true;
            wakeWaiters();
        }
    }
    void reset() { signalled_ = false; }

private:
    const bool manualReset_;
    bool signalled_;
};

// The event behind a handle for set and reset, which also serve the named
// event; null when the handle is neither.
std::shared_ptr<detail::Object> eventObject(Handle handle)
{
    // A failed lookup returns null as it is. A live handle of any other kind gets an
    // invalid-argument error.
    std::shared_ptr<detail::Object> object = detail::lookupHandle(handle);
    if (object && object->kind() != detail::ObjectKind::Event &&
        object->kind() != detail::ObjectKind::NamedEvent) {
        detail::setInvalidArgument();
        return nullptr;
    }
    return object;
}

}  // namespace

Handle createEvent(bool manualReset, bool initiallySignalled)
{
    return detail::insertHandle(std::make_shared<EventObject>(manualReset, initiallySignalled));
}

bool setEvent(Handle event)
{
    const std::shared_ptr<detail::Object> object = eventObject(event);
    if (!object) {
        return false;
    }
    if (object->kind() == detail::ObjectKind::NamedEvent) {
        return detail::setNamedEvent(*object);
    }
    // signalled_ is read by isSignalledFor and satisfy, so it only changes under the dispatch
    // lock.
    std::lock_guard guard(detail::dispatchLock());
    // The kind is Event here, since eventObject() admits only Event and NamedEvent and NamedEvent
    // returned above. The cast relies on every Event object being an EventObject.
    static_cast<EventObject&>(*object).set();
    return true;
}

bool resetEvent(Handle event)
{
    const std::shared_ptr<detail::Object> object = eventObject(event);
    if (!object) {
        return false;
    }
    if (object->kind() == detail::ObjectKind::NamedEvent) {
        return detail::resetNamedEvent(*object);
    }
    std::lock_guard guard(detail::dispatchLock());
    static_cast<EventObject&>(*object).reset();
    return true;
}

}  // namespace platform
