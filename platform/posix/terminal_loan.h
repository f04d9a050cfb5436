// The controlling terminal lent to a child's process group for as long as
// the child runs, as a shell hands it to the job it runs in the
// foreground: the child can read it and set its modes, and the keys that
// signal (interrupt, suspend) reach the child's group once, from the
// terminal, and not this process. Private to the Linux implementation.
#pragma once

#include <spawn.h>
#include <sys/types.h>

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
    // would find itself in the background and stop the whole job. There
    // the child gets the terminal at its first stop for it instead (see
    // passJobStop), so the job keeps it for as long as the child does not
    // use it.
    bool lendAtSpawn(posix_spawn_file_actions_t& actions);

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
    void passJobStop(pid_t group, int signalNumber);

    // The terminal back to this process's group, which is continued, as a
    // shell continues a job it gives the terminal: the rest of a pipeline
    // (a pager) that read the terminal while it was lent was stopped for
    // it.
    void takeBack();

private:
    bool isForeground() const;
    // Stops this process's group with `signalNumber`; true when it was
    // stopped and then continued, false when the system discarded the stop.
    bool stopOwnJob(int signalNumber);

    int terminal_ = -1;
    pid_t ownGroup_;
    bool lending_ = false;
};

}  // namespace platform::detail
