// What the modem driver's control device answers about the modem: the
// device of each ZEP service and the device's key.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

// Driver control codes (device type 0x22, buffered, any access).
inline constexpr uint32_t kControlCodeServiceDeviceName = 0x223430;  // function 0xD0C
inline constexpr uint32_t kControlCodeDeviceKey = 0x223444;          // function 0xD11
// The answers' buffers; the driver is offered one byte less, so that the
// answer always ends with a zero byte.
inline constexpr uint32_t kServiceDeviceNameBufferSize = 2600;
inline constexpr uint32_t kDeviceKeyBufferSize = 64;

// The numbers the driver knows as services: 1 to 7 and 224 to 227.
bool IsDriverService(int32_t service);

// A driver may take seconds to answer, or never answer: both queries end at
// once, with no answer, when `stopEvent` (a manual-reset event; null for
// none) is set.

// The name of the service's device, as the driver on the control device
// "\\.\" + `controlName` gives it; empty on any failure, for an empty
// control name, a number that is no service, or an answer that is not
// UTF-8 text.
std::wstring QueryServiceDeviceName(const std::wstring& controlName, int32_t service,
                                    platform::Handle stopEvent = platform::kNullHandle);

// The device's key; empty on any failure, for an empty control name or an
// answer that is not UTF-8 text.
std::wstring QueryDeviceKey(const std::wstring& controlName,
                            platform::Handle stopEvent = platform::kNullHandle);
