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
// be anybody's. So is one whose file is not a semaphore (EINVAL): another
// kind of file, or one of another size, such as a leftover cut short, whose
// first signal would kill the process; and a link (ELOOP). The file is
// judged through the descriptor that is then mapped as the semaphore, so a
// file put under the name after the check is never the one used. Set and
// reset it with events.h; close it with closeHandle.
Handle createNamedEvent(const std::wstring& name);

// Whether a failure of createNamedEvent, by its reason, may pass by itself
// so that a later try may succeed: the name was missing for a moment
// (ENOENT), or the system was short of room, memory or descriptors. False
// for a refused event and for a name that can make none.
bool isPassingNamedEventFailure(uint32_t reason);

}  // namespace platform
