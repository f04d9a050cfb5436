#include "platform/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/last_error.h"
#include "platform/posix/stop_request_signals.h"

namespace platform {

namespace {

using detail::kStopSignalCount;

constexpr std::array<int, kStopSignalCount> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, which may only touch lock-free atomics and make
// system calls that are safe there.
std::atomic<unsigned> gCounts[kStopSignalCount];
std::atomic<bool> gRequested{false};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A pipe the handler writes one byte into per request, so that a wait in
// poll() wakes for it: a flag alone could be set just after the wait had
// looked, and the wait would sleep through it. Both ends are non-blocking;
// a full pipe already says that something arrived.
int gWakeRead = -1;
int gWakeWrite = -1;

bool gWatching = false;
struct sigaction gPrevious[kStopSignalCount];
bool gCaught[kStopSignalCount] = {};
struct sigaction gPreviousBrokenPipe;
bool gCaughtBrokenPipe = false;

// A reader of the output that went away (a pager the user quit) asks
// nothing to end: the run goes on and finishes, and what it writes there
// fails. Caught rather than ignored, so that a program it starts has the
// signal's usual effect again.
extern "C" void passOverBrokenPipe(int) {}

void countStopRequest(int signalNumber)
{
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        if (kStopSignals[i] == signalNumber) {
            gCounts[i].fetch_add(1);
        }
    }
    gRequested.store(true);
}

extern "C" void recordStopRequest(int signalNumber)
{
    const int savedErrno = errno;
    countStopRequest(signalNumber);
    const char byte = 0;
    if (write(gWakeWrite, &byte, 1) < 0) {
        // Full: a wake is pending anyway.
    }
    errno = savedErrno;
}

bool makeWakePipe()
{
    if (gWakeRead >= 0) {
        return true;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        setLastError(static_cast<uint32_t>(errno));
        return false;
    }
    gWakeRead = ends[0];
    gWakeWrite = ends[1];
    return true;
}

}  // namespace

namespace detail {

const std::array<int, kStopSignalCount>& stopSignals()
{
    return kStopSignals;
}

std::array<unsigned, kStopSignalCount> stopSignalCounts()
{
    std::array<unsigned, kStopSignalCount> counts{};
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        counts[i] = gCounts[i].load();
    }
    return counts;
}

int stopRequestWakeDescriptor()
{
    return gWatching ? gWakeRead : -1;
}

void takeStopRequestWakes()
{
    char bytes[64];
    while (gWakeRead >= 0 && read(gWakeRead, bytes, sizeof bytes) > 0) {
    }
}

void noteStopRequest(int signalNumber)
{
    countStopRequest(signalNumber);
}

}  // namespace detail

bool watchStopRequests()
{
    if (gWatching) {
        return true;
    }
    if (!makeWakePipe()) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = recordStopRequest;
    // Whatever the program was doing goes on; only a wait that looks for
    // requests is woken, through the pipe.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kStopSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        gCaught[i] = false;
        if (sigaction(kStopSignals[i], nullptr, &gPrevious[i]) != 0) {
            continue;
        }
        // Whoever started us with the signal ignored meant it to be.
        if (gPrevious[i].sa_handler == SIG_IGN) {
            continue;
        }
        gCaught[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
    gCaughtBrokenPipe = false;
    if (sigaction(SIGPIPE, nullptr, &gPreviousBrokenPipe) == 0 &&
        gPreviousBrokenPipe.sa_handler == SIG_DFL) {
        struct sigaction passOver {};
        passOver.sa_handler = passOverBrokenPipe;
        passOver.sa_flags = SA_RESTART;
        sigemptyset(&passOver.sa_mask);
        gCaughtBrokenPipe = sigaction(SIGPIPE, &passOver, nullptr) == 0;
    }
    gWatching = true;
    return true;
}

void endStopRequestWatch()
{
    if (!gWatching) {
        return;
    }
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        if (gCaught[i]) {
            sigaction(kStopSignals[i], &gPrevious[i], nullptr);
        }
        gCaught[i] = false;
    }
    if (gCaughtBrokenPipe) {
        sigaction(SIGPIPE, &gPreviousBrokenPipe, nullptr);
    }
    gCaughtBrokenPipe = false;
    gWatching = false;
}

bool stopRequested()
{
    return gRequested.load();
}

}  // namespace platform
