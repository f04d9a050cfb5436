// The object behind a device's handle: its socket and its pending
// operations (devices.cpp opens and closes it, device_io.cpp runs the
// operations, device_control.cpp sends control codes).
#pragma once

#include <cstdint>

#include "platform/devices.h"
#include "platform/posix/kernel_objects.h"

namespace platform::detail {

struct PendingOperation {
    bool active = false;
    void* buffer = nullptr;
    uint32_t length = 0;
    Overlapped* overlapped = nullptr;
    CompletionRoutine routine = nullptr;
    // The thread that started it. It stays alive while the operation does:
    // an ending thread forgets its operations first (forgetDeviceIo).
    ThreadContext* issuer = nullptr;
};

class DeviceObject : public Object {
public:
    explicit DeviceObject(int socket);
    ~DeviceObject() override;

    // Cancels what is pending and closes the socket.
    void closed() override;

    int socket() const { return socket_; }
    uint64_t handleValue() const { return handleValue_; }
    // Enters the device in the list the waits find it by.
    void registerAs(Handle handle);

    // Under dispatchLock():
    PendingOperation read;
    PendingOperation write;
    bool isClosed = false;

private:
    const int socket_;
    uint64_t handleValue_ = 0;
};

// Under dispatchLock(): the live device of a handle value, or null.
DeviceObject* liveDevice(uint64_t handleValue);

// Under dispatchLock(): queues the operation's completion to its thread,
// ends it, and keeps the thread's epoll interest in step.
void completeOperation(DeviceObject& device, PendingOperation& operation, uint32_t error,
                       uint32_t bytes);
void updateInterest(DeviceObject& device, ThreadContext& context);

}  // namespace platform::detail
