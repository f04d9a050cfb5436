// Mutexes: unnamed, recursive, waited for with a time-out like any object.
//
// A wait acquires the mutex when nobody owns it or the waiter already does;
// each acquisition needs its own release. When the owning thread ends while
// owning it, the mutex is abandoned: the next wait acquires it with the
// outcome Abandoned (waits.h), after which it is an ordinary owned mutex.
#pragma once

#include "platform/handles.h"

namespace platform {

Handle createMutex(bool initiallyOwned);

// Gives up one acquisition. Fails with EPERM when the calling thread does
// not own the mutex.
bool releaseMutex(Handle mutex);

}  // namespace platform
