/*
 * Sends one control code to a device as a single datagram on its socket and waits for the single
 * reply datagram. One deadline covers both the send and the receive, and the wait ends early when
 * the stop event is set. The request is the code and the caller's output size, each a
 * little-endian word, followed by the input. The reply is a little-endian result word followed by
 * the output. Any failure returns false with the reason left in lastError().
 */
#include "platform/device_control.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/last_error.h"
#include "platform/posix/descriptor_wait.h"
#include "platform/posix/device_object.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/system_errors.h"

namespace platform {

namespace {

// Two words: the control code, then the output size the caller can accept.
constexpr size_t kHeaderSize = 8;
constexpr size_t kResultSize = 4;
// Control codes carry a byte or two of input; anything near this is a
// caller's mistake, not a request.
constexpr size_t kInputLimit = 65536;

// Writes value little-endian, so 0x01020304 at offset 0 becomes the bytes 04 03 02 01.
void putWord(std::vector<char>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Each byte is taken unsigned, so a 0xFF byte adds 0xFF rather than a sign-extended value.
uint32_t getWord(const std::vector<char>& bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return value;
}

bool fail(uint32_t code)
{
    setLastError(code);
    return false;
}

// Waits for the socket to be ready for `events` until the deadline, or
// until the stop event is set.
bool awaitSocket(int socket, short events, int64_t deadline, Handle stopEvent)
{
    switch (detail::waitForDescriptor(socket, events, stopEvent, deadline)) {
    case detail::DescriptorWait::Ready:
        return true;
    case detail::DescriptorWait::EventSet:
        return fail(kErrorOperationAborted);
    case detail::DescriptorWait::Timeout:
        return fail(ETIMEDOUT);
    case detail::DescriptorWait::Failed:
        // Failed already left the wait's own reason in lastError(), so none is set here.
        break;
    }
    return false;
}

}  // namespace

bool deviceControl(Handle device, uint32_t code, std::string_view input, void* output,
                   uint32_t outputSize, uint32_t* bytesReturned, Handle stopEvent)
{
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    const auto object =
        detail::lookupHandleOf<detail::DeviceObject>(device, detail::ObjectKind::Device);
    if (!object) {
        return false;
    }
    if (input.size() > kInputLimit || (output == nullptr && outputSize != 0)) {
        return fail(EINVAL);
    }
    {
        std::lock_guard guard(detail::dispatchLock());
        // An overlapped read pending on this socket could take the reply datagram, so a control
        // call is refused while one is active.
        if (object->read.active) {
            return fail(EBUSY);
        }
    }
    const int64_t deadline = detail::monotonicNanoseconds() +
                             kDeviceControlTimeoutMilliseconds * detail::kNanosecondsPerMillisecond;
    std::vector<char> request(kHeaderSize + input.size());
    putWord(request, 0, code);
    putWord(request, 4, outputSize);
    std::copy(input.begin(), input.end(), request.begin() + kHeaderSize);
    // A seqpacket send takes the whole datagram or nothing. EAGAIN means the send buffer is full,
    // so the loop waits for room until the deadline and retries.
    for (;;) {
        if (send(object->socket(), request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >=
            0) {
            break;
        }
        const int error = errno;
        if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) {
            return fail(kErrorDeviceNotConnected);
        }
        if (error != EAGAIN && error != EINTR) {
            return fail(static_cast<uint32_t>(error));
        }
        if (!awaitSocket(object->socket(), POLLOUT, deadline, stopEvent)) {
            return false;
        }
    }
    std::vector<char> reply(kResultSize + outputSize);
    for (;;) {
        if (!awaitSocket(object->socket(), POLLIN, deadline, stopEvent)) {
            return false;
        }
        iovec part{reply.data(), reply.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t count = recvmsg(object->socket(), &message, MSG_DONTWAIT);
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return fail(errno == ECONNRESET ? kErrorDeviceNotConnected
                                            : static_cast<uint32_t>(errno));
        }
        // A zero-length read without truncation is the peer's end of stream, not a reply.
        if (count == 0 && (message.msg_flags & MSG_TRUNC) == 0) {
            return fail(kErrorDeviceNotConnected);
        }
        if (static_cast<size_t>(count) < kResultSize) {
            return fail(EPROTO);
        }
        const uint32_t result = getWord(reply);
        // A nonzero result is the device's own error code and becomes lastError().
        if (result != 0) {
            return fail(result);
        }
        // With outputSize 16 the buffer is 20 bytes, so a 12-byte reply with result 0 delivers 12
        // - 4 = 8 bytes.
        const auto delivered = static_cast<uint32_t>(count) - static_cast<uint32_t>(kResultSize);
        if (delivered > 0) {
            std::memcpy(output, reply.data() + kResultSize, delivered);
        }
        if (bytesReturned != nullptr) {
            *bytesReturned = delivered;
        }
        // A reply longer than the buffer still hands over what fit, and its count, before
        // reporting more data.
        if ((message.msg_flags & MSG_TRUNC) != 0) {
            return fail(kErrorMoreData);
        }
        return true;
    }
}

}  // namespace platform
