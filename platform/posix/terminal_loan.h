// The controlling terminal lent to a child's process group for as long as
// the child runs, as a shell hands it to the job it runs in the
// foreground: the child can read it and set its modes, and the keys that
// signal (interrupt, suspend) reach the child's group once, from the
// terminal, and not this process. With it goes the rest of the job control
// a shell does for its jobs, in both directions: a stop of the child's
// group stops this process's job, and a suspend of this process's job
// stops the child's group. Private to the Linux implementation.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include "platform/posix/job_stop_watch.h"

namespace platform::detail {

class TerminalLoan {
public:
    // Finds this process's controlling terminal as such ("/dev/tty"),
    // whatever its standard streams are, and lends it only while this
    // process's group is the terminal's foreground group: a program
    // started in the background has nothing to lend until it is brought
    // to the foreground.
    TerminalLoan();
    ~TerminalLoan();
    TerminalLoan(const TerminalLoan&) = delete;
    TerminalLoan& operator=(const TerminalLoan&) = delete;

    // The child's group has the terminal now.
    bool lends() const { return lending_; }

    // Has the child, started in a group of its own, make that group the
    // terminal's foreground group before its program runs: lent any later,
    // a program that reads at once would find itself in the background and
    // be stopped, and one that ignores that stop would fail to read. The
    // step uses a descriptor of this process's, so it must come before any
    // step that closes descriptors. False when the spawn cannot take the
    // step.
    //
    // Only while this process is alone in its group. Others in it are the
    // rest of a shell's pipeline (`PKG /s | less`): a pager reading keys
    // would find itself in the background and stop. There the child gets
    // the terminal at its first stop for it instead (see passJobStop), so
    // the job keeps it for as long as the child does not use it.
    bool lendAtSpawn(posix_spawn_file_actions_t& actions);

    // The child has started, as the leader of process group `group`.
    void started(pid_t group) { group_ = group; }

    // Readable once this process's job has been suspended (see
    // passOwnSuspend); -1 when that cannot be seen.
    int suspendDescriptor() const { return stops_.wakeDescriptor(); }

    // The child's group stopped for job control (`signalNumber`: the
    // suspend key, or a read or a mode change of the terminal from the
    // background). This process's job stops in the same way, so that the
    // shell that started it takes the terminal back and reports the job
    // stopped; once the job is continued, the child's group gets the
    // terminal when the job is in the foreground, and is continued, as a
    // shell's "fg" or "bg" does. When this process's group needs no stop
    // for a read (it is in the foreground) the child is simply lent the
    // terminal and continued. Where nobody can continue this job (its
    // group orphaned, its stop discarded) a child stopped for the terminal
    // is sent SIGHUP and SIGCONT, as the system treats a stopped group
    // that nobody can continue any more.
    void passJobStop(int signalNumber);

    // This process's job was suspended, if at all (the suspend key while
    // the job held the terminal, or a SIGTSTP sent to it): the child's
    // group is suspended too, and once it has stopped or ended (or a short
    // while has passed: a child that ignores the suspend runs on, as in
    // any job) this process stops, so that the shell sees nothing of the
    // job run. A suspend that arrives while the child's group holds the
    // terminal was sent to this process alone, since the suspend key
    // reaches only that group then: this process takes the terminal back
    // and stops its whole job, as for a stop of the child's group. Once
    // continued, the child's group is continued, and given the terminal
    // again if it had it and the job is in the foreground.
    void passOwnSuspend();

    // The child has ended: the terminal comes back (see takeBack), a
    // suspend that came meanwhile is passed on as above, and from here on
    // a suspend stops this process at once, as it stops any program.
    void childEnded();

    // The terminal back to this process's group, which is continued, as a
    // shell continues a job it gives the terminal: the rest of a pipeline
    // (a pager) that read the terminal while it was lent was stopped for
    // it. Only from the child's group: whoever took it since (the shell,
    // after the job stopped) keeps it.
    void takeBack();

private:
    bool isForeground() const;
    // Suspends the child's group and waits until nothing of it runs, or a
    // short while; its leader's report of the stop is taken.
    void suspendChild(int signalNumber);
    // Continues the child's group after this job's suspend; one that had
    // the terminal has it again when it still holds it or this job is in
    // the foreground.
    void resumeChild(bool hadTerminal);

    JobStopWatch stops_;
    int terminal_ = -1;
    pid_t ownGroup_;
    pid_t group_ = 0;
    bool lending_ = false;
};

}  // namespace platform::detail
