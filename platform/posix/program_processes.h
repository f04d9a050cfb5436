// Everything a program run on this process's behalf started, so that a
// stop request reaches all of it: the program runs in a process group of
// its own, and this process is the reaper of every process below it that
// is orphaned (a child subreaper), so that what left the group comes back
// to it once its parent has ended. Private to the Linux implementation.
//
// The program itself is left unreaped until what it left has been ended:
// its process id, and with it the id of its group, cannot be taken by any
// other process while it is, so a signal sent to that group never reaches
// a group that is not the program's.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <vector>

#include "platform/posix/stop_request_signals.h"

namespace platform::detail {

class ProgramProcesses {
public:
    // Before the program starts: from here on, an orphan below this
    // process comes to it, and every stop or end of a child of this
    // process makes eventDescriptor() readable (SIGCHLD is caught and
    // unblocked in the calling thread, which must be the one that waits);
    // the children it has already are not the program's.
    ProgramProcesses();
    // SIGCHLD as it was before.
    ~ProgramProcesses();
    ProgramProcesses(const ProgramProcesses&) = delete;
    ProgramProcesses& operator=(const ProgramProcesses&) = delete;

    // The program, started as the leader of its own process group.
    void started(pid_t program) { program_ = program; }

    // Readable once a child of this process has stopped or ended since the
    // last takeChildEvents(); -1 when they cannot be watched.
    int childEventDescriptor() const;
    void takeChildEvents();

    // Reaps every process this process inherited of the program that has
    // ended, so that orphans do not pile up as zombies while it runs.
    void reapAdopted();

    // Passes the signal to the program's group, and to every process of the
    // program that left the group and that this process has inherited.
    // Each is continued too, so that a stopped one can act on it.
    void tell(int signalNumber);

    // After the program has ended following a stop request: what is left
    // of it is asked to end with SIGTERM (whatever the request was: a
    // background process of a shell ignores SIGINT, one started with nohup
    // SIGHUP) and given `grace`; a stop request beyond the `handled` counts
    // cuts that short. Then the group as a whole, and what is left of the
    // rest, is ended with SIGKILL and waited for up to `killedWait`.
    // Processes orphaned on the way are treated the same.
    void endLeftovers(const std::array<unsigned, kStopSignalCount>& handled,
                      std::chrono::milliseconds grace, std::chrono::milliseconds killedWait);

private:
    struct Remaining {
        // Anything of the program still runs, as far as the list shows:
        // a process that forks faster than the list is read can be missed.
        bool any = false;
        // What this process inherited of the program outside its group,
        // which a signal to the group does not reach.
        std::vector<pid_t> adoptedOutside;
    };
    // What of the program still runs, its group and what this process
    // inherited of it; an inherited one that has ended is reaped.
    Remaining remaining();
    bool isAdopted(pid_t pid) const;
    // Tells `signalNumber` to the group and to each remaining process
    // outside it, and to each one that joins them, until none is left
    // (true), `limit` has passed or, with `requests`, a stop request beyond
    // those arrives (false).
    bool endAll(int signalNumber, std::chrono::milliseconds limit,
                const std::array<unsigned, kStopSignalCount>* requests);

    pid_t program_ = -1;
    std::vector<pid_t> ownChildren_;
    bool catchesChildEvents_ = false;
    struct sigaction previousChildAction_ {};
    sigset_t previousMask_{};
};

}  // namespace platform::detail
