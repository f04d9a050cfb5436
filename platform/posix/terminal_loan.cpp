#include "platform/posix/terminal_loan.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix/process_table.h"

namespace platform::detail {

namespace {

// A process outside the terminal's foreground group that sets the
// foreground group is sent SIGTTOU, which stops it, unless it blocks the
// signal: taking the terminal back is exactly that case.
bool setForegroundGroup(int terminal, pid_t group)
{
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    const bool set = tcsetpgrp(terminal, group) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return set;
}

bool isJobControlStop(int signalNumber)
{
    return signalNumber == SIGTSTP || signalNumber == SIGTTIN || signalNumber == SIGTTOU;
}

}  // namespace

TerminalLoan::TerminalLoan() : ownGroup_(getpgrp())
{
    // Not opened as a controlling terminal to be, and without waiting for
    // a line's carrier: only its foreground group is asked and set.
    terminal_ = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

TerminalLoan::~TerminalLoan()
{
    takeBack();
    if (terminal_ >= 0) {
        close(terminal_);
    }
}

bool TerminalLoan::isForeground() const
{
    return terminal_ >= 0 && tcgetpgrp(terminal_) == ownGroup_;
}

bool TerminalLoan::lendAtSpawn(posix_spawn_file_actions_t& actions)
{
    if (!isForeground() || groupHasOthers(ownGroup_)) {
        return true;
    }
    // The spawned child runs its steps with every signal blocked, so it
    // sets the foreground group without being stopped for it.
    lending_ = posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal_) == 0;
    return lending_;
}

bool TerminalLoan::stopOwnJob(int signalNumber)
{
    // SIGCONT held back while the job stops: still pending afterwards, it
    // says that somebody continued the job, which a discarded stop never
    // is. One from before the stop is not this stop's.
    sigset_t continueSignal;
    sigset_t previous;
    sigemptyset(&continueSignal);
    sigaddset(&continueSignal, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &continueSignal, &previous);
    const timespec now{};
    while (sigtimedwait(&continueSignal, nullptr, &now) == SIGCONT) {
    }
    // The whole job, as the terminal stops it: a shell counts a job as
    // stopped only when none of its processes runs. The signal to this
    // process itself is acted on before kill() returns, so by then the job
    // has stopped and been continued, or the system has discarded the stop
    // (an orphaned group, which no shell could continue).
    kill(0, signalNumber);
    const bool continued = sigtimedwait(&continueSignal, nullptr, &now) == SIGCONT;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return continued;
}

void TerminalLoan::passJobStop(pid_t group, int signalNumber)
{
    if (terminal_ < 0 || !isJobControlStop(signalNumber)) {
        return;
    }
    takeBack();
    bool continued = false;
    if (signalNumber == SIGTSTP || !isForeground()) {
        continued = stopOwnJob(signalNumber);
    }
    if (isForeground()) {
        lending_ = setForegroundGroup(terminal_, group);
    } else if (!continued && signalNumber != SIGTSTP) {
        // Nobody will give this job the terminal, nor continue it: the
        // child would stay stopped for good, and this process wait for it.
        // The system ends that state for a stopped group that becomes
        // orphaned in the same way. (A discarded suspend needs nothing:
        // the child is simply continued, as the system would have left it.)
        kill(-group, SIGHUP);
    }
    kill(-group, SIGCONT);
}

void TerminalLoan::takeBack()
{
    if (!lending_) {
        return;
    }
    lending_ = false;
    if (setForegroundGroup(terminal_, ownGroup_)) {
        kill(0, SIGCONT);
    }
}

}  // namespace platform::detail
