#include "platform/posix/terminal_loan.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/posix/process_table.h"

namespace platform::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How long a suspend of this job waits for the child's group to stop
// before this process stops on its own, and how often it looks: a child
// that ignores the suspend runs on, and holds up nothing.
constexpr std::chrono::milliseconds kChildSuspendWait{1000};
constexpr std::chrono::milliseconds kChildSuspendLook{5};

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

void TerminalLoan::passJobStop(int signalNumber)
{
    if (terminal_ < 0 || !isJobControlStop(signalNumber)) {
        return;
    }
    takeBack();
    bool continued = false;
    // The whole job, as the terminal stops it: a shell counts a job as
    // stopped only when none of its processes runs.
    if (signalNumber == SIGTSTP || !isForeground()) {
        continued = stops_.stopAndAwaitContinue(0, signalNumber);
    }
    if (isForeground()) {
        lending_ = setForegroundGroup(terminal_, group_);
    } else if (!continued && signalNumber != SIGTSTP) {
        // Nobody will give this job the terminal, nor continue it: the
        // child would stay stopped for good, and this process wait for it.
        // The system ends that state for a stopped group that becomes
        // orphaned in the same way. (A discarded suspend needs nothing:
        // the child is simply continued, as the system would have left it.)
        kill(-group_, SIGHUP);
    }
    kill(-group_, SIGCONT);
}

void TerminalLoan::passOwnSuspend()
{
    const int signalNumber = stops_.takeSuspend();
    if (signalNumber == 0 || group_ <= 0) {
        return;
    }
    const bool hadTerminal = lending_;
    // While the child's group holds the terminal, the suspend key reaches
    // that group and not this process: a suspend here was sent to this
    // process alone, and the rest of its job (the other processes of a
    // pipeline, the script that started it) runs on. Stopping this process
    // alone would leave the shell a job it never sees stopped, and the
    // terminal with a stopped group that no key reaches.
    const bool sentHereAlone = hadTerminal && tcgetpgrp(terminal_) == group_;
    suspendChild(signalNumber);
    if (sentHereAlone) {
        // As for a stop of the child's group: the terminal back, and the
        // whole job stopped, for the shell to report and take the terminal.
        takeBack();
        stops_.stopAndAwaitContinue(0, signalNumber);
    } else {
        // The terminal is not taken back for the stop: the shell takes it
        // once it sees the job stopped, and taking it here would continue
        // the rest of the job that the suspend has just stopped.
        lending_ = false;
        stops_.stopAndAwaitContinue(getpid(), signalNumber);
    }
    resumeChild(hadTerminal);
}

void TerminalLoan::suspendChild(int signalNumber)
{
    kill(-group_, signalNumber);
    const Clock::time_point deadline = Clock::now() + kChildSuspendWait;
    while (!groupIsStopped(group_) && Clock::now() < deadline) {
        std::this_thread::sleep_for(kChildSuspendLook);
    }
    // The child's own stop is this suspend, passed on already: taken here,
    // so that it is not passed back to this job as a stop of the child's.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(group_), &info, WSTOPPED | WNOHANG);
}

void TerminalLoan::childEnded()
{
    takeBack();
    // A suspend of the job as the child ended still reaches what is left
    // of the child's group.
    passOwnSuspend();
    stops_.stopWatching();
}

void TerminalLoan::resumeChild(bool hadTerminal)
{
    if (hadTerminal && terminal_ >= 0) {
        const pid_t holder = tcgetpgrp(terminal_);
        if (holder == group_) {
            lending_ = true;
        } else if (holder == ownGroup_) {
            lending_ = setForegroundGroup(terminal_, group_);
        }
    }
    kill(-group_, SIGCONT);
}

void TerminalLoan::takeBack()
{
    if (!lending_) {
        return;
    }
    lending_ = false;
    // Only from the child's group: after the job stopped, the shell took
    // the terminal, and a job continued in the background ("bg") must not
    // take it from the shell.
    if (tcgetpgrp(terminal_) == group_ && setForegroundGroup(terminal_, ownGroup_)) {
        kill(0, SIGCONT);
    }
}

}  // namespace platform::detail
