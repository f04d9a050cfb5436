#include "platform/posix/terminal_loan.h"

#include <signal.h>
#include <unistd.h>

namespace platform::detail {

namespace {

// A process outside the terminal's foreground group that sets the
// foreground group is sent SIGTTOU, which stops it, unless it blocks the
// signal: taking the terminal back is exactly that case.
void setForegroundGroup(pid_t group)
{
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    tcsetpgrp(STDIN_FILENO, group);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool isJobControlStop(int signalNumber)
{
    return signalNumber == SIGTSTP || signalNumber == SIGTTIN || signalNumber == SIGTTOU;
}

}  // namespace

TerminalLoan::TerminalLoan()
    : ownGroup_(getpgrp()),
      canLend_(isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == ownGroup_)
{}

bool TerminalLoan::lendAtSpawn(posix_spawn_file_actions_t& actions)
{
    if (!canLend_) {
        return true;
    }
    // The spawned child runs its steps with every signal blocked, so it
    // sets the foreground group without being stopped for it.
    lending_ = posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO) == 0;
    followsJobStops_ = lending_;
    return lending_;
}

void TerminalLoan::passJobStop(pid_t group, int signalNumber)
{
    if (!followsJobStops_ || !isJobControlStop(signalNumber)) {
        return;
    }
    takeBack();
    // The whole job, as the suspend key would have stopped it. In an
    // orphaned process group nobody could continue it, and the system
    // discards the stop: the child is simply continued below.
    kill(0, SIGTSTP);
    if (tcgetpgrp(STDIN_FILENO) == ownGroup_) {
        setForegroundGroup(group);
        lending_ = true;
    }
    kill(-group, SIGCONT);
}

void TerminalLoan::takeBack()
{
    if (!lending_) {
        return;
    }
    lending_ = false;
    setForegroundGroup(ownGroup_);
}

}  // namespace platform::detail
