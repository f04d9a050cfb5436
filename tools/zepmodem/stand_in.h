// The stand-in at work: answers the driver's control codes and the
// services' requests, carries out the test's commands and reports on
// standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zepmodem/device_endpoints.h"
#include "tools/zepmodem/modem.h"

namespace zepmodem {

class StandIn {
public:
    StandIn(std::string folder, std::string name) : endpoints_(std::move(folder), std::move(name))
    {}

    bool start() { return endpoints_.plug(); }
    DeviceEndpoints& endpoints() { return endpoints_; }

    // One line of standard input; false after "quit".
    bool command(const std::string& line);
    // One datagram from a connection.
    void received(const Connection& connection, const std::string& bytes);
    void connectionClosed(int fd);

    // Milliseconds until the next delayed answer is due, -1 when none.
    int nextDueMilliseconds() const;
    void sendDueAnswers();

private:
    using Clock = std::chrono::steady_clock;
    struct DelayedAnswer {
        Clock::time_point due;
        int fd = -1;
        std::string bytes;
    };

    void control(const Connection& connection, const std::string& bytes);
    void request(const Connection& connection, const std::string& bytes);
    std::string apply(const std::string& verb, const std::vector<std::string>& words,
                      const std::string& rest);

    DeviceEndpoints endpoints_;
    Modem modem_;
    std::vector<DelayedAnswer> delayed_;
};

// Prints one line on standard output at once.
void say(const std::string& line);
// From now on every line starts with the monotonic clock's time at which
// it was said, in nanoseconds, and a blank.
void stampLines();

}  // namespace zepmodem
