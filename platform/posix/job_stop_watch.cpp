#include "platform/posix/job_stop_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::detail {

namespace {

// A pipe the suspend handler writes one byte into, so that a wait in poll()
// wakes for it; made once and kept, as a handler may still run while a
// watch ends. Both ends are non-blocking: a full pipe already says that
// something arrived.
std::atomic<int> gSuspendRead{-1};
std::atomic<int> gSuspendWrite{-1};
std::atomic<int> gSuspendSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction gPreviousSuspend;
struct sigaction gPreviousInput;
struct sigaction gPreviousOutput;

extern "C" void noteSuspend(int signalNumber)
{
    const int savedErrno = errno;
    gSuspendSignal.store(signalNumber);
    const char byte = 0;
    if (write(gSuspendWrite.load(), &byte, 1) < 0) {
        // Full: a wake is pending anyway.
    }
    errno = savedErrno;
}

// The terminal stops a whole group for one member's use of it from the
// background; this process never uses it while it watches, so the stop is
// the other member's alone.
extern "C" void passOverTerminalStop(int) {}

bool makeSuspendPipe()
{
    if (gSuspendRead.load() >= 0) {
        return true;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    gSuspendWrite.store(ends[1]);
    gSuspendRead.store(ends[0]);
    return true;
}

// Whoever started this process with the signal ignored, or handles it
// already, meant it to be.
bool catchWhereDefault(int signalNumber, void (*handler)(int), struct sigaction& previous)
{
    if (sigaction(signalNumber, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0 ||
        previous.sa_handler != SIG_DFL) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(signalNumber, &action, nullptr) == 0;
}

}  // namespace

JobStopWatch::JobStopWatch()
{
    caughtSuspend_ = makeSuspendPipe() && catchWhereDefault(SIGTSTP, noteSuspend, gPreviousSuspend);
    caughtInput_ = catchWhereDefault(SIGTTIN, passOverTerminalStop, gPreviousInput);
    caughtOutput_ = catchWhereDefault(SIGTTOU, passOverTerminalStop, gPreviousOutput);
    takeSuspend();
}

JobStopWatch::~JobStopWatch()
{
    restoreActions();
}

void JobStopWatch::restoreActions()
{
    if (caughtSuspend_) {
        sigaction(SIGTSTP, &gPreviousSuspend, nullptr);
    }
    if (caughtInput_) {
        sigaction(SIGTTIN, &gPreviousInput, nullptr);
    }
    if (caughtOutput_) {
        sigaction(SIGTTOU, &gPreviousOutput, nullptr);
    }
    caughtSuspend_ = false;
    caughtInput_ = false;
    caughtOutput_ = false;
}

void JobStopWatch::stopWatching()
{
    // Restored first: a suspend that arrives after the take below finds the
    // default action and stops this process by itself.
    restoreActions();
    const int signalNumber = takeSuspend();
    if (signalNumber != 0) {
        kill(getpid(), signalNumber);
    }
}

int JobStopWatch::wakeDescriptor() const
{
    return caughtSuspend_ ? gSuspendRead.load() : -1;
}

int JobStopWatch::takeSuspend()
{
    const int fd = gSuspendRead.load();
    char bytes[64];
    while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
    }
    return gSuspendSignal.exchange(0);
}

bool JobStopWatch::stopAndAwaitContinue(pid_t target, int signalNumber)
{
    // SIGCONT held back while the stop lasts: still pending afterwards, it
    // says that somebody continued this process, which a discarded stop
    // never is. One from before the stop is not this stop's.
    sigset_t continueSignal;
    sigset_t previousMask;
    sigemptyset(&continueSignal);
    sigaddset(&continueSignal, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &continueSignal, &previousMask);
    const timespec now{};
    while (sigtimedwait(&continueSignal, nullptr, &now) == SIGCONT) {
    }
    // The signal's own action for this one stop: caught, it would not stop
    // this process at all.
    const bool caught = (signalNumber == SIGTSTP && caughtSuspend_) ||
                        (signalNumber == SIGTTIN && caughtInput_) ||
                        (signalNumber == SIGTTOU && caughtOutput_);
    struct sigaction defaultAction {};
    struct sigaction watching {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    const bool swapped = caught && sigaction(signalNumber, &defaultAction, &watching) == 0;
    // The signal to this process itself is acted on before kill() returns,
    // so by then it has stopped and been continued, or the system has
    // discarded the stop.
    kill(target, signalNumber);
    const bool continued = sigtimedwait(&continueSignal, nullptr, &now) == SIGCONT;
    if (swapped) {
        sigaction(signalNumber, &watching, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    takeSuspend();
    return continued;
}

}  // namespace platform::detail
