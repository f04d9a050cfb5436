#include "tools/zepmodem/device_endpoints.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace zepmodem {

namespace {

std::string interfacePath(const std::string& name)
{
    // The text written into the interface file: the device name appended to a fixed interface path
    // prefix.
    return "\\\\?\\usb#vid_1a2b&pid_3c4d&mi_00#6&2f1e&0&0000#"
           "{ad498944-762f-11d0-8dcb-00c04fc3358c}\\" +
           name;
}

}  // namespace

DeviceEndpoints::DeviceEndpoints(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), interfaceFolder_(folder_ + "/interfaces"),
      interfaceFile_(interfaceFolder_ + "/" + name_)
{}

DeviceEndpoints::~DeviceEndpoints()
{
    unplug();
    // The interface folder is removed only if this object made it; rmdir leaves it in place while
    // anything else is inside.
    if (madeInterfaceFolder_) {
        rmdir(interfaceFolder_.c_str());
    }
}

bool DeviceEndpoints::listenAt(int service)
{
    Listener listener;
    listener.service = service;
    listener.path =
        folder_ + "/" + (service == kControlDevice ? name_ + "_1" : serviceDeviceName(service));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminator, hence the >= check.
    if (listener.path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "zepmodem: device path too long: %s\n", listener.path.c_str());
        return false;
    }
    std::memcpy(address.sun_path, listener.path.c_str(), listener.path.size() + 1);
    // A socket file left by an earlier run would make bind fail, so any file at the path is
    // unlinked first.
    unlink(listener.path.c_str());
    // Non-blocking, so the accept4 loop in acceptOn stops with an error once no client is waiting
    // instead of blocking.
    listener.fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener.fd < 0 ||
        bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.fd, 16) != 0) {
        std::fprintf(stderr, "zepmodem: cannot listen at %s: %s\n", listener.path.c_str(),
                     std::strerror(errno));
        if (listener.fd >= 0) {
            close(listener.fd);
        }
        return false;
    }
    listeners_.push_back(listener);
    return true;
}

bool DeviceEndpoints::plug()
{
    if (plugged_) {
        return true;
    }
    // mkdir fails when the folder already exists; it is then not marked as made here and is never
    // removed.
    if (mkdir(interfaceFolder_.c_str(), 0755) == 0) {
        madeInterfaceFolder_ = true;
    }
    // Set before any socket is made, so after a failure part-way, unplug (and thus the destructor)
    // still closes and unlinks what was made.
    plugged_ = true;
    if (!listenAt(kControlDevice)) {
        return false;
    }
    // services_ is a std::set, so the service sockets are made in ascending order.
    for (int service : services_) {
        if (!listenAt(service)) {
            return false;
        }
    }
    // The interface file last: whoever lists it can open its devices.
    std::ofstream file(interfaceFile_, std::ios::binary | std::ios::trunc);
    file << interfacePath(name_);
    if (!file.good()) {
        std::fprintf(stderr, "zepmodem: cannot write %s\n", interfaceFile_.c_str());
        return false;
    }
    return true;
}

void DeviceEndpoints::closeListeners()
{
    for (const Listener& listener : listeners_) {
        close(listener.fd);
        unlink(listener.path.c_str());
    }
    listeners_.clear();
}

void DeviceEndpoints::unplug()
{
    if (!plugged_) {
        return;
    }
    plugged_ = false;
    unlink(interfaceFile_.c_str());
    closeListeners();
    for (const Connection& connection : connections_) {
        close(connection.fd);
    }
    connections_.clear();
}

std::string DeviceEndpoints::serviceDeviceName(int service) const
{
    return name_ + "_zep" + std::to_string(service);
}

bool DeviceEndpoints::addService(int service)
{
    // A duplicate service returns true without a second socket. While unplugged the service is
    // only recorded, and plug makes its socket later.
    if (!services_.insert(service).second || !plugged_) {
        return true;
    }
    return listenAt(service);
}

void DeviceEndpoints::closeServiceConnections()
{
    // Control connections are kept and service connections closed; the listening sockets stay, so
    // clients can connect again.
    std::vector<Connection> kept;
    for (const Connection& connection : connections_) {
        if (connection.service == kControlDevice) {
            kept.push_back(connection);
        } else {
            close(connection.fd);
        }
    }
    connections_ = kept;
}

void DeviceEndpoints::closeConnection(int fd)
{
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->fd == fd) {
            close(fd);
            // Returns straight after erase, because the iterator is no longer valid. An fd that is
            // not a connection is left alone.
            connections_.erase(it);
            return;
        }
    }
}

std::vector<pollfd> DeviceEndpoints::pollEntries() const
{
    std::vector<pollfd> entries;
    for (const Listener& listener : listeners_) {
        entries.push_back(pollfd{listener.fd, POLLIN, 0});
    }
    for (const Connection& connection : connections_) {
        entries.push_back(pollfd{connection.fd, POLLIN, 0});
    }
    return entries;
}

bool DeviceEndpoints::acceptOn(int fd)
{
    for (const Listener& listener : listeners_) {
        if (listener.fd == fd) {
            int connection = -1;
            // Accepts until accept4 fails, normally because none is waiting; each connection takes
            // the listener's service.
            while ((connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >=
                   0) {
                connections_.push_back(Connection{connection, listener.service});
            }
            return true;
        }
    }
    // False tells the caller that fd is not a listening socket.
    return false;
}

// Sends to every connection of the service; send's result is not checked, so each client may lose
// the message on its own.
void DeviceEndpoints::sendToService(int service, const std::string& bytes)
{
    for (const Connection& connection : connections_) {
        if (connection.service == service) {
            // A client that does not read loses the message, as it would
            // from a driver whose queue is full.
            send(connection.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
    }
}

}  // namespace zepmodem
