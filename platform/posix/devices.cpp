/*
 * Opens a device as a connected Unix seqpacket socket named in the device folder and wraps it in a
 * DeviceObject held in the handle table. The device is also entered by handle value in a map that
 * the waits use to find it again. That map and each device's pending operations change under
 * dispatchLock(). Closing a handle queues aborted completions for whatever is pending and removes
 * the device from the map; destruction removes it too and closes the socket.
 */
#include "platform/devices.h"
#include "platform/module_objects.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/posix/device_object.h"
#include "platform/system_errors.h"
#include "platform/text_encoding.h"

namespace platform {

namespace detail {

namespace {

// Created once and handed to madeForTheModule; maps handle values to devices.
std::unordered_map<uint64_t, DeviceObject*>& liveDevices()
{
    static auto* const devices = madeForTheModule(new std::unordered_map<uint64_t, DeviceObject*>,
                                                  ModuleObjectRank::Registries);
    return *devices;
}

}  // namespace

DeviceObject::DeviceObject(int socket) : Object(ObjectKind::Device), socket_(socket) {}

DeviceObject::~DeviceObject()
{
    {
        std::lock_guard guard(dispatchLock());
        // After closed() has already removed the device, this erase finds nothing.
        liveDevices().erase(handleValue_);
    }
    if (socket_ >= 0) {
        close(socket_);
    }
}

void DeviceObject::registerAs(Handle handle)
{
    std::lock_guard guard(dispatchLock());
    handleValue_ = handle.value;
    liveDevices()[handle.value] = this;
}

void DeviceObject::closed()
{
    std::lock_guard guard(dispatchLock());
    isClosed = true;
    for (PendingOperation* operation : {&read, &write}) {
        if (operation->active) {
            completeOperation(*this, *operation, kErrorOperationAborted, 0);
        }
    }
    liveDevices().erase(handleValue_);
}

DeviceObject* liveDevice(uint64_t handleValue)
{
    const auto found = liveDevices().find(handleValue);
    return found != liveDevices().end() ? found->second : nullptr;
}

}  // namespace detail

namespace {

const std::wstring kDevicePrefix = L"\\\\.\\";
// What the kernel counts for one datagram beyond its bytes.
constexpr int kDatagramOverhead = 4096;

// Where a device path leads. A device name is one name in the device
// folder: one that would climb out of it or into a sub-folder names no
// device. A zero character would end the socket's name early, at the name
// of another device, so a path holding one names none.
std::optional<std::string> socketPath(const std::wstring& path)
{
    if (path.find(L'\0') != std::wstring::npos) {
        setLastError(ENOENT);
        return std::nullopt;
    }
    if (path.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) {
        const std::wstring name = path.substr(kDevicePrefix.size());
        if (name.empty() || name == L"." || name == L".." ||
            name.find_first_of(L"/\\") != std::wstring::npos) {
            setLastError(ENOENT);
            return std::nullopt;
        }
        return toUtf8(deviceFolder() + L"/" + name);
    }
    // Any other path is a socket's own file path with backslashes turned into slashes, so dir\sock
    // becomes dir/sock.
    std::wstring local = path;
    for (wchar_t& character : local) {
        if (character == L'\\') {
            character = L'/';
        }
    }
    if (local.empty()) {
        setLastError(ENOENT);
        return std::nullopt;
    }
    return toUtf8(local);
}

// Accepts a peer whose user is root or the caller's effective user; a peer whose credentials
// cannot be read is refused.
bool isTrustedPeer(int socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    return peer.uid == 0 || peer.uid == geteuid();
}

}  // namespace

std::wstring deviceFolder()
{
    const std::optional<std::wstring> folder = getEnvironmentVariable(L"HUSHMOD_DEVICE_DIR");
    // An empty variable counts as unset, and the default folder is used.
    return folder && !folder->empty() ? *folder : L"/run/hushmod";
}

bool deviceExists(const std::wstring& path)
{
    const std::optional<std::string> target = socketPath(path);
    struct stat status {};
    // Followed through a link, as a connect is.
    return target && stat(target->c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

Handle openDevice(const std::wstring& path, bool /*exclusive*/)
{
    const std::optional<std::string> target = socketPath(path);
    if (!target) {
        return kNullHandle;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminator must fit in sun_path, so a path of exactly sizeof sun_path bytes
    // is refused.
    if (target->size() >= sizeof address.sun_path) {
        setLastError(ENAMETOOLONG);
        return kNullHandle;
    }
    std::memcpy(address.sun_path, target->c_str(), target->size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setLastError(static_cast<uint32_t>(errno));
        return kNullHandle;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        setLastError(static_cast<uint32_t>(errno));
        close(fd);
        return kNullHandle;
    }
    // The kernel doubles what it is asked for, within its own limit
    // (net.core.wmem_max); a datagram needs its size and a little more.
    const int sendBuffer = static_cast<int>(kLargestDeviceWrite) + kDatagramOverhead;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // The peer's credentials are known only after the connect; a refused peer closes the socket
    // and fails with EACCES.
    if (!isTrustedPeer(fd)) {
        setLastError(EACCES);
        close(fd);
        return kNullHandle;
    }
    auto device = std::make_shared<detail::DeviceObject>(fd);
    // registerAs needs the handle value, which exists only once the object is in the table.
    const Handle handle = detail::insertHandle(device);
    device->registerAs(handle);
    return handle;
}

bool cancelDeviceIo(Handle device)
{
    return purgeDevice(device, kPurgeTxAbort | kPurgeRxAbort);
}

// Aborts the pending read and write chosen by the flags, each with a completion queued to its
// issuer. With nothing pending it still succeeds.
bool purgeDevice(Handle device, uint32_t flags)
{
    const auto object =
        detail::lookupHandleOf<detail::DeviceObject>(device, detail::ObjectKind::Device);
    if (!object) {
        return false;
    }
    std::lock_guard guard(detail::dispatchLock());
    if ((flags & kPurgeRxAbort) != 0 && object->read.active) {
        detail::completeOperation(*object, object->read, kErrorOperationAborted, 0);
    }
    if ((flags & kPurgeTxAbort) != 0 && object->write.active) {
        detail::completeOperation(*object, object->write, kErrorOperationAborted, 0);
    }
    return true;
}

// Succeeds exactly when the handle names a device; no error state is kept to clear.
bool clearDeviceError(Handle device)
{
    return static_cast<bool>(
        detail::lookupHandleOf<detail::DeviceObject>(device, detail::ObjectKind::Device));
}

}  // namespace platform
