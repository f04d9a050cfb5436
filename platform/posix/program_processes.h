// Everything a program run on this process's behalf started, so that a
// stop request reaches all of it: the program runs in a process group of
// its own, and this process is the reaper of every process below it that
// is orphaned (a child subreaper), so that what left the group comes back
// to it once its parent has ended. Private to the Linux implementation.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <vector>

#include "platform/posix/stop_request_signals.h"

namespace platform::detail {

class ProgramProcesses {
public:
    // Before the program starts: from here on, an orphan below this
    // process comes to it; the children it has already are not the
    // program's.
    ProgramProcesses();

    // The program, started as the leader of its own process group.
    void started(pid_t program) { program_ = program; }

    // Passes the signal to the program's group, and to every process of the
    // program that left the group and that this process has inherited.
    // Each is continued too, so that a stopped one can act on it.
    void tell(int signalNumber);

    // After the program has ended following a stop request: what is left
    // of it is asked to end with SIGTERM (whatever the request was: a
    // background process of a shell ignores SIGINT, one started with nohup
    // SIGHUP) and given `grace`; a stop request beyond the `handled` counts
    // cuts that short. What is left then is ended with SIGKILL and waited
    // for up to `killedWait`. Processes orphaned on the way are treated the
    // same.
    void endLeftovers(const std::array<unsigned, kStopSignalCount>& handled,
                      std::chrono::milliseconds grace, std::chrono::milliseconds killedWait);

private:
    // The program's processes that still run, its group and what this
    // process inherited of it; an inherited one that has ended is reaped.
    std::vector<pid_t> remaining();
    // Tells `signalNumber` to each remaining process, and to each one that
    // joins them, until none is left (true), `limit` has passed or, with
    // `requests`, a stop request beyond those arrives (false).
    bool endAll(int signalNumber, std::chrono::milliseconds limit,
                const std::array<unsigned, kStopSignalCount>* requests);

    pid_t program_ = -1;
    std::vector<pid_t> ownChildren_;
};

}  // namespace platform::detail
