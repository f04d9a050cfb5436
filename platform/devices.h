// Driver devices with overlapped reads and writes.
//
// A device "\\.\NAME" is the Unix-domain SOCK_SEQPACKET socket NAME in the
// device folder, HUSHMOD_DEVICE_DIR or, when that is unset or empty,
// "/run/hushmod". One datagram is one whole message. Any other path is a
// socket at that path ("\" read as "/"), relative ones from the current
// folder. Only a peer running as root or as this process's user is
// accepted.
//
// Overlapped operations: readDevice and writeDevice either fail at once
// (false, reason in lastError()) or start the operation. A started
// operation always completes later: its completion routine runs on the
// thread that started it, inside that thread's alertable wait (waits.h),
// never inline and never on another thread. If that thread ends first, the
// completion never runs. The buffer and the Overlapped record must stay
// untouched until then. One read and one write may be pending on a device
// at a time; a second one of the same direction is refused (EBUSY). A write
// of up to kLargestDeviceWrite bytes goes as one message; a longer one may
// complete with EMSGSIZE, depending on the system's socket limits.
//
// Completion errors:
//   0                         done; `bytes` were read or written
//   kErrorMoreData            the message was longer than the buffer: the
//                             buffer holds its first `bytes` (the buffer's
//                             length) and the rest of it is lost
//   kErrorDeviceNotConnected  the peer closed the device (0 bytes)
//   kErrorOperationAborted    cancelled, purged or the device closed
//   another value             the system's errno for a failed transfer
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

namespace platform {

// The device folder, as the variable gives it now.
std::wstring deviceFolder();

// The largest write a device takes as one message: a modem driver accepts
// auxiliary data in writes of 256 KiB, beyond what a socket sends by
// default.
inline constexpr uint32_t kLargestDeviceWrite = 0x40000;

// True while the device is there: its socket exists where the path leads
// (its driver made it and has not removed it). A name that would leave the
// device folder names no device and is never there.
bool deviceExists(const std::wstring& path);

// Opens a device. `exclusive` asks for an open that shares the device with
// nobody; a socket cannot refuse a second client, so sharing is the
// driver's business and the flag has no effect.
Handle openDevice(const std::wstring& path, bool exclusive);

// The caller's record of one pending operation. The layer never touches
// `context`: it is there for the caller to find its way back from a
// completion.
struct Overlapped {
    void* context = nullptr;
};

using CompletionRoutine = void (*)(uint32_t error, uint32_t bytes, Overlapped* overlapped);

bool readDevice(Handle device, void* buffer, uint32_t length, Overlapped* overlapped,
                CompletionRoutine routine);
bool writeDevice(Handle device, const void* buffer, uint32_t length, Overlapped* overlapped,
                 CompletionRoutine routine);

// Cancels every pending operation of the device, whoever started it: their
// completions (kErrorOperationAborted, 0 bytes) are queued to their threads
// before this returns.
bool cancelDeviceIo(Handle device);

// Purge flags, as Windows numbers them. The two aborts cancel the pending
// write or read as cancelDeviceIo does; the two clears have nothing to
// clear (a datagram socket keeps no partial data) and succeed.
inline constexpr uint32_t kPurgeTxAbort = 0x0001;
inline constexpr uint32_t kPurgeRxAbort = 0x0002;
inline constexpr uint32_t kPurgeTxClear = 0x0004;
inline constexpr uint32_t kPurgeRxClear = 0x0008;
bool purgeDevice(Handle device, uint32_t flags);

// A socket keeps no error state to clear: succeeds for any open device.
bool clearDeviceError(Handle device);

}  // namespace platform
