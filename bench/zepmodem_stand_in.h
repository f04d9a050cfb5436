// zepmodem in a folder of its own, for the life of one benchmark: the
// device folder variable points at it while it runs.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

class StandIn {
public:
    StandIn();
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool ready() const { return ready_; }
    // Reads what it printed, so that its output keeps flowing.
    void drain() const;

private:
    std::string folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ready_ = false;
};

}  // namespace bench
