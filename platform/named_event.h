// The one named event: an auto-reset event that other processes of the same
// user can wait on.
//
// "Local\NAME" (or a bare NAME) is the POSIX named semaphore
// "/NAME.UID", UID the effective user's id: the local name space of a
// Windows logon becomes the user. When the environment variable
// HUSHMOD_EVENT_TAG is set, its value is appended as ".TAG", so that tests
// running side by side each have their own event; a tag may hold only
// letters, digits, '-' and '_'. Any Linux client can wait on it with
// sem_open and sem_timedwait.
//
// Semantics: a wait takes the signal; setting signals only when it is not
// signalled already, so a signal that nobody waits for stays pending as one
// and one signal releases one waiter. The semaphore outlives the processes
// that use it (it is not removed when the last one closes it), so a signal
// pending when the last user goes is still pending for the next.
#pragma once

#include <optional>
#include <string>

#include "platform/handles.h"

namespace platform {

// The semaphore's name for an event name, with the tag applied; nothing
// (EINVAL) for a name or tag that cannot make one.
std::optional<std::string> namedEventSystemName(const std::wstring& name);

// Opens the event, creating it not signalled and readable and writable by
// its owner only when it does not exist. An existing semaphore that belongs
// to another user, or that others may write, is refused (EACCES): it could
// be anybody's. So is a file that holds no process-shared semaphore
// (EINVAL): another kind of file, one of another size, such as a leftover
// cut short, whose first signal would kill the process, or one whose bytes
// are not those of a process-shared semaphore (zeros, a private
// semaphore's image), whose signals no other process would see; and a link
// (ELOOP). The file's page is allocated before it is used, so that a full
// /dev/shm is a failure that may pass (ENOSPC) rather than a fault at a
// later signal. The file is judged through the descriptor that is then
// mapped as the semaphore, so a file put under the name after the check is
// never the one used. Set and reset it with events.h; close it with
// closeHandle.
Handle createNamedEvent(const std::wstring& name);

// Whether the event's name still leads to the semaphore that this handle
// signals. A POSIX name can be taken from its semaphore (a client's
// sem_unlink, a clean-up of /dev/shm), and the next to open the name makes
// another, which signals through this handle never reach: false then, with
// ENOENT when the name is gone, ESTALE when it leads to another file; and
// for a handle that is no named event (EBADF, EINVAL).
bool namedEventKeepsItsName(Handle event);

// Whether two handles signal one semaphore: both were opened from the same
// file (a name that led back to a file already held, say). False when
// either is no named event.
bool namedEventsShareASemaphore(Handle first, Handle second);

// Whether a failure of createNamedEvent, by its reason, may pass by itself
// so that a later try may succeed: the name was missing for a moment
// (ENOENT), or the system was short of room, memory or descriptors. False
// for a refused event and for a name that can make none.
bool isPassingNamedEventFailure(uint32_t reason);

// Why the event cannot be had or was given up, in words for a trace, by
// the reason createNamedEvent or namedEventKeepsItsName left.
std::wstring namedEventFailureText(uint32_t reason);

}  // namespace platform
