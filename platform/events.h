// Events: unnamed, auto-reset or manual-reset.
//
// Setting an auto-reset event that is already signalled changes nothing, so
// several sets with nobody waiting collapse into one signal; one signal
// satisfies one wait, which resets the event. A manual-reset event stays
// signalled, satisfying every wait, until it is reset.
#pragma once

#include "platform/handles.h"

namespace platform {

Handle createEvent(bool manualReset, bool initiallySignalled);

// Also the named event (named_event.h) for setEvent and resetEvent. Fail
// with EBADF or EINVAL for a handle that is not an event's.
bool setEvent(Handle event);
bool resetEvent(Handle event);

}  // namespace platform
