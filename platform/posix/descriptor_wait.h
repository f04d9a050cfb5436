// A wait for one of the layer's own descriptors (a device's socket) that
// also ends when an event is set: a synchronous call to a driver must not
// keep a thread whose owner is stopping it for as long as the driver likes.
// Private to the Linux implementation.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform::detail {

enum class DescriptorWait { Ready, EventSet, Timeout, Failed };

// Waits until `descriptor` is ready for `events` (poll's), the event
// `watched` is signalled, or the monotonic `deadline` (nanoseconds)
// passes. The event is looked at, never consumed: it is meant for a
// manual-reset stop event. With the null handle only the descriptor and the
// deadline count. Failed leaves the reason in lastError(): EBADF or EINVAL
// for a handle that is no event, or the system's answer.
DescriptorWait waitForDescriptor(int descriptor, short events, Handle watched, int64_t deadline);

}  // namespace platform::detail
