// The terminal lent to a child's process group for as long as the child
// runs, as a shell hands it to the job it runs in the foreground: the
// child can read it, and the keys that signal (interrupt, suspend) reach
// the child's group once, from the terminal, and not this process.
// Private to the Linux implementation.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace platform::detail {

class TerminalLoan {
public:
    // Lends only when standard input is this process's terminal and this
    // process's group is in its foreground: a program started in the
    // background, or with its input from elsewhere, has nothing to lend.
    TerminalLoan();
    ~TerminalLoan() { takeBack(); }
    TerminalLoan(const TerminalLoan&) = delete;
    TerminalLoan& operator=(const TerminalLoan&) = delete;

    // The child's group has the terminal now.
    bool lends() const { return lending_; }
    // The child's job-control stops concern this process: it lent the
    // terminal when the child started.
    bool followsJobStops() const { return followsJobStops_; }

    // Has the child, started in a group of its own, make that group the
    // terminal's foreground group before its program runs: lent any later,
    // a program that reads at once would find itself in the background and
    // be stopped. False when the spawn cannot take the step.
    bool lendAtSpawn(posix_spawn_file_actions_t& actions);

    // The child's group stopped for job control (`signalNumber`: the
    // suspend key, or a read or write of the terminal from the
    // background). This process's job stops in the same way, so that the
    // shell that started it takes the terminal back; once continued it
    // lends the terminal again when it is in the foreground again, and
    // continues the child's group, as a shell's "fg" or "bg" does.
    void passJobStop(pid_t group, int signalNumber);

    // The terminal back to this process's group.
    void takeBack();

private:
    pid_t ownGroup_;
    bool canLend_;
    bool lending_ = false;
    bool followsJobStops_ = false;
};

}  // namespace platform::detail
