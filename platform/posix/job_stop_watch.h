// The job-control signals that reach this process's own group while a
// program runs on its behalf in a group of its own, as a shell's job
// control sees them: the job's suspend (SIGTSTP, the suspend key pressed
// while the job held the terminal), which this process must pass on to the
// program's group before it stops, and the stops that the terminal sends
// the whole group for another member's read or mode change from the
// background (a pager's SIGTTIN, SIGTTOU), which are not this process's to
// act on. Private to the Linux implementation.
#pragma once

#include <sys/types.h>

namespace platform::detail {

class JobStopWatch {
public:
    // Catches SIGTSTP, noted and made readable on wakeDescriptor(), and
    // SIGTTIN and SIGTTOU, passed over; a signal that this process was
    // started with ignored stays ignored. A program spawned from here on
    // starts with the usual actions again (caught signals are not
    // inherited).
    JobStopWatch();
    // The actions as before (see stopWatching).
    ~JobStopWatch();
    JobStopWatch(const JobStopWatch&) = delete;
    JobStopWatch& operator=(const JobStopWatch&) = delete;

    // Readable once a suspend of this job has arrived that nobody has
    // taken; -1 when none can arrive.
    int wakeDescriptor() const;

    // The suspend that arrived since the last take (its signal), or 0.
    int takeSuspend();

    // Stops `target` (this process, or 0: its whole group) with
    // `signalNumber` as that signal's default action stops it, and returns
    // once it has been continued: true then, false when the system
    // discarded the stop (an orphaned group, which no shell can continue).
    // A suspend noted meanwhile was this very stop, and is taken.
    bool stopAndAwaitContinue(pid_t target, int signalNumber);

    // The program has ended: the actions as before, so that a suspend from
    // here on stops this process as it stops any program, and a suspend
    // noted and not taken yet stops it now.
    void stopWatching();

private:
    void restoreActions();

    bool caughtSuspend_ = false;
    bool caughtInput_ = false;
    bool caughtOutput_ = false;
};

}  // namespace platform::detail
