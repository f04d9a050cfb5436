// zepmodem in a folder of its own, for the life of one benchmark: the
// device folder variable points at it while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace bench {

class StandIn {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

    StandIn();
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Reads what it printed, so that its output keeps flowing.
    void drain();
    // Sends one command and waits for its "ok"; false on "error" or when
    // none comes within kWait.
    bool command(const std::string& line);
    // Sends command lines, one after another, without waiting for them.
    bool send(const std::string& lines);
    // Reads its lines until one starts with `prefix`; false when none
    // comes within kWait.
    bool awaitLine(const std::string& prefix);

private:
    // The next whole line, waiting until `deadline`; false when none came.
    bool nextLine(std::chrono::steady_clock::time_point deadline, std::string& line);

    std::string folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ready_ = false;
    std::string pending_;
};

}  // namespace bench
