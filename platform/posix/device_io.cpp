// Overlapped reads and writes: an operation waits, recorded on its device,
// until its thread's alertable wait finds the socket ready; the transfer
// then happens there and its completion joins the thread's queue of calls.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/devices.h"
#include "platform/last_error.h"
#include "platform/posix/device_object.h"
#include "platform/system_errors.h"

namespace platform {

namespace detail {

namespace {

// Loss of the peer maps to device-not-connected; every other errno passes through unchanged.
uint32_t transferError(int error)
{
    switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
        return kErrorDeviceNotConnected;
    default:
        return static_cast<uint32_t>(error);
    }
}

// Checks without waiting whether the peer has hung up. An end of stream and an empty datagram both
// read zero bytes, and only this check tells them apart.
bool peerHasClosed(int socket)
{
    pollfd entry{socket, POLLIN | POLLRDHUP, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// False while the socket has nothing for the operation yet.
bool tryRead(DeviceObject& device)
{
    PendingOperation& operation = device.read;
    iovec part{operation.buffer, operation.length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Each read takes one datagram. A datagram bigger than the buffer is cut short and MSG_TRUNC
    // is set.
    const ssize_t count = recvmsg(device.socket(), &message, MSG_DONTWAIT);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return false;
        }
        completeOperation(device, operation, transferError(errno), 0);
        return true;
    }
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        // A cut datagram completes with the whole buffer counted and the more-data code.
        completeOperation(device, operation, kErrorMoreData, operation.length);
    } else if (count == 0 && peerHasClosed(device.socket())) {
        completeOperation(device, operation, kErrorDeviceNotConnected, 0);
    } else {
        // A zero-length datagram from a peer that is still connected completes with success and 0
        // bytes.
        completeOperation(device, operation, 0, static_cast<uint32_t>(count));
    }
    return true;
}

bool tryWrite(DeviceObject& device)
{
    PendingOperation& operation = device.write;
    const ssize_t count =
        send(device.socket(), operation.buffer, operation.length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return false;
        }
        completeOperation(device, operation, transferError(errno), 0);
        return true;
    }
    completeOperation(device, operation, 0, static_cast<uint32_t>(count));
    return true;
}

// Records the operation on the device under dispatchLock, with the calling thread as its issuer;
// the transfer itself happens later, in that thread's alertable wait. A device has one read slot
// and one write slot, so a second read while one is pending fails with EBUSY.
bool start(Handle handle, bool reading, void* buffer, uint32_t length, Overlapped* overlapped,
           CompletionRoutine routine)
{
    const auto device = lookupHandleOf<DeviceObject>(handle, ObjectKind::Device);
    if (!device) {
        return false;
    }
    if (routine == nullptr || overlapped == nullptr || (buffer == nullptr && length != 0)) {
        setLastError(EINVAL);
        return false;
    }
    const std::shared_ptr<ThreadContext> context = currentThreadContext();
    if (!context) {
        return false;
    }
    std::lock_guard guard(dispatchLock());
    PendingOperation& operation = reading ? device->read : device->write;
    if (device->isClosed) {
        setLastError(EBADF);
        return false;
    }
    if (operation.active) {
        setLastError(EBUSY);
        return false;
    }
    operation = PendingOperation{true, buffer, length, overlapped, routine, context.get()};
    updateInterest(*device, *context);
    return true;
}

}  // namespace

// Works out which epoll events this thread needs from the operations it issued on the device, and
// touches its epoll set only when that differs from what it recorded. Read and write may belong to
// different threads, each watching its own bits. The handle value is the epoll data, so a wait
// finds the device again through liveDevice.
void updateInterest(DeviceObject& device, ThreadContext& context)
{
    uint32_t wanted = 0;
    if (device.read.active && device.read.issuer == &context) {
        wanted |= EPOLLIN | EPOLLRDHUP;
    }
    if (device.write.active && device.write.issuer == &context) {
        wanted |= EPOLLOUT;
    }
    const auto found = context.deviceInterest.find(device.handleValue());
    const uint32_t current = found != context.deviceInterest.end() ? found->second : 0;
    if (wanted == current) {
        return;
    }
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = device.handleValue();
    // An equal current returned early, so here current is nonzero and found names a recorded
    // entry.
    if (wanted == 0) {
        epoll_ctl(context.alertEpoll, EPOLL_CTL_DEL, device.socket(), nullptr);
        context.deviceInterest.erase(found);
    } else {
        epoll_ctl(context.alertEpoll, current == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, device.socket(),
                  &event);
        context.deviceInterest[device.handleValue()] = wanted;
    }
}

// Copies out the issuer, routine and overlapped pointer and empties the slot before queueing. The
// routine, run later from the thread's call queue, may therefore start the next operation, and the
// interest update drops the finished operation's events.
void completeOperation(DeviceObject& device, PendingOperation& operation, uint32_t error,
                       uint32_t bytes)
{
    ThreadContext& issuer = *operation.issuer;
    const CompletionRoutine routine = operation.routine;
    Overlapped* const overlapped = operation.overlapped;
    operation = PendingOperation{};
    issuer.calls.push_back(
        [routine, error, bytes, overlapped] { routine(error, bytes, overlapped); });
    issuer.wake();
    updateInterest(device, issuer);
}

// Runs for a device this thread's wait reported ready. An attempt that finds nothing yet leaves
// the operation and its interest in place for the next wait.
void completeReadyDeviceIo(uint64_t handleValue, ThreadContext& context)
{
    DeviceObject* device = liveDevice(handleValue);
    if (device == nullptr) {
        return;
    }
    if (device->read.active && device->read.issuer == &context) {
        tryRead(*device);
    }
    if (device->write.active && device->write.issuer == &context) {
        tryWrite(*device);
    }
}

// Drops, without any completion, the operations this thread issued on the live devices it watches,
// and takes their sockets out of its epoll set, so no device keeps a pointer to an ending thread.
void forgetDeviceIo(ThreadContext& context)
{
    for (const auto& [handleValue, events] : context.deviceInterest) {
        DeviceObject* device = liveDevice(handleValue);
        if (device == nullptr) {
            continue;
        }
        for (PendingOperation* operation : {&device->read, &device->write}) {
            if (operation->active && operation->issuer == &context) {
                *operation = PendingOperation{};
            }
        }
        epoll_ctl(context.alertEpoll, EPOLL_CTL_DEL, device->socket(), nullptr);
    }
    context.deviceInterest.clear();
}

}  // namespace detail

bool readDevice(Handle device, void* buffer, uint32_t length, Overlapped* overlapped,
                CompletionRoutine routine)
{
    return detail::start(device, true, buffer, length, overlapped, routine);
}

bool writeDevice(Handle device, const void* buffer, uint32_t length, Overlapped* overlapped,
                 CompletionRoutine routine)
{
    // send only reads the buffer, so casting away const lets writes share the read path.
    return detail::start(device, false, const_cast<void*>(buffer), length, overlapped, routine);
}

}  // namespace platform
