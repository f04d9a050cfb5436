// The files the stand-in puts in its device folder and the connections
// made to them: the interface file, the control device NAME_1 and one
// device NAME_zepS per service S it was asked for, each a listening
// SOCK_SEQPACKET socket.
#pragma once

#include <poll.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zepmodem {

inline constexpr int kControlDevice = -1;

struct Connection {
    int fd = -1;
    int service = kControlDevice;
};

class DeviceEndpoints {
public:
    DeviceEndpoints(std::string folder, std::string name);
    ~DeviceEndpoints();
    DeviceEndpoints(const DeviceEndpoints&) = delete;
    DeviceEndpoints& operator=(const DeviceEndpoints&) = delete;

    // Makes the interface file and the devices; false (with a message on
    // standard error) when one cannot be made.
    bool plug();
    // Removes them and closes every connection.
    void unplug();
    bool plugged() const { return plugged_; }

    // The device of a service, made when it is first asked for.
    bool addService(int service);
    std::string serviceDeviceName(int service) const;

    void closeServiceConnections();
    void closeConnection(int fd);

    // Poll entries: listening sockets first, then connections.
    std::vector<pollfd> pollEntries() const;
    // Accepts every waiting client on the listening socket `fd`, if it is
    // one.
    bool acceptOn(int fd);
    const std::vector<Connection>& connections() const { return connections_; }
    void sendToService(int service, const std::string& bytes);

private:
    struct Listener {
        int fd = -1;
        int service = kControlDevice;
        std::string path;
    };

    bool listenAt(int service);
    void closeListeners();

    const std::string folder_;
    const std::string name_;
    const std::string interfaceFolder_;
    const std::string interfaceFile_;
    bool madeInterfaceFolder_ = false;
    bool plugged_ = false;
    std::set<int> services_;
    std::vector<Listener> listeners_;
    std::vector<Connection> connections_;
};

}  // namespace zepmodem
