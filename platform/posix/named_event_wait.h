// The named event's own operations, which events.cpp and waits.cpp reach
// through its object (named_event.cpp).
#pragma once

#include <cstdint>

#include "platform/posix/kernel_objects.h"
#include "platform/waits.h"

namespace platform::detail {

WaitResult waitNamedEvent(Object& event, uint32_t timeoutMilliseconds);
bool setNamedEvent(Object& event);
bool resetNamedEvent(Object& event);

}  // namespace platform::detail
