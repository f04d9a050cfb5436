// Device control codes: a request and its reply on a device's socket.
//
// Framing (little-endian), one datagram each way:
//   request  u32 control code, u32 output capacity, input bytes
//   reply    u32 result (0 done, else a Windows error number), output bytes
// The reply's output must fit the capacity the request offered.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/handles.h"

namespace platform {

// The longest a driver may take to answer.
inline constexpr uint32_t kDeviceControlTimeoutMilliseconds = 5000;

// Sends the code with `input` and waits for the reply, whose output is
// copied to `output` (at most `outputSize` bytes, the capacity offered) and
// counted in `bytesReturned`. Fails with the driver's result, with
// kErrorMoreData when the output did not fit (the buffer then holds its
// first bytes), with ETIMEDOUT when no reply came in time, with EPROTO for
// a reply too short to hold a result, with kErrorDeviceNotConnected when
// the driver closed the device, and with EBUSY while a read is pending on
// the device (it would take the reply). With a `stopEvent` (a manual-reset
// event, looked at and never consumed) the call also ends, with
// kErrorOperationAborted, once that event is set (also when it was set
// before the call): a thread that its owner is stopping must not wait out
// a driver that does not answer. As after a time-out, the device is then
// best closed: a reply that comes late would be read as the next call's.
bool deviceControl(Handle device, uint32_t code, std::string_view input, void* output,
                   uint32_t outputSize, uint32_t* bytesReturned, Handle stopEvent = kNullHandle);

}  // namespace platform
