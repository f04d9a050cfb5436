#include "platform/posix/program_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>

#include "platform/posix/process_table.h"

namespace platform::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How often the processes are looked at while they are asked to end: an
// orphan that arrives says so to nobody, and so does a process that ends
// without being this process's child.
constexpr int kLookIntervalMs = 20;

// A pipe the SIGCHLD handler writes one byte into, so that a wait in
// poll() wakes for a child's stop or end; made once and kept, as the
// handler may still run on another thread while a watch ends. Both ends
// are non-blocking: a full pipe already says that something happened.
std::atomic<int> gChildEventRead{-1};
std::atomic<int> gChildEventWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteChildEvent(int)
{
    const int savedErrno = errno;
    const char byte = 0;
    if (write(gChildEventWrite.load(), &byte, 1) < 0) {
        // Full: a wake is pending anyway.
    }
    errno = savedErrno;
}

bool makeChildEventPipe()
{
    if (gChildEventRead.load() >= 0) {
        return true;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    gChildEventWrite.store(ends[1]);
    gChildEventRead.store(ends[0]);
    return true;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

void signalAndContinue(pid_t target, int signalNumber)
{
    kill(target, signalNumber);
    if (signalNumber != SIGKILL) {
        kill(target, SIGCONT);
    }
}

}  // namespace

ProgramProcesses::ProgramProcesses()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ownChildren_ = listOwnChildren();
    // Without the handler the wait still sees the program's end through
    // its pidfd; it then looks for stops and orphans every few
    // milliseconds instead.
    if (makeChildEventPipe()) {
        struct sigaction action {};
        action.sa_handler = noteChildEvent;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        catchesChildEvents_ = sigaction(SIGCHLD, &action, &previousChildAction_) == 0;
    }
    // A thread that blocks SIGCHLD would never hear of a stop.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    pthread_sigmask(SIG_UNBLOCK, &childSignal, &previousMask_);
}

ProgramProcesses::~ProgramProcesses()
{
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    if (catchesChildEvents_) {
        sigaction(SIGCHLD, &previousChildAction_, nullptr);
    }
}

int ProgramProcesses::childEventDescriptor() const
{
    return catchesChildEvents_ ? gChildEventRead.load() : -1;
}

void ProgramProcesses::takeChildEvents()
{
    const int fd = gChildEventRead.load();
    char bytes[64];
    while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
    }
}

bool ProgramProcesses::isAdopted(pid_t pid) const
{
    return program_ > 0 && pid != program_ && !contains(ownChildren_, pid);
}

void ProgramProcesses::reapAdopted()
{
    for (pid_t pid : listOwnChildren()) {
        if (isAdopted(pid)) {
            waitpid(pid, nullptr, WNOHANG);
        }
    }
}

ProgramProcesses::Remaining ProgramProcesses::remaining()
{
    const pid_t self = getpid();
    Remaining found;
    if (program_ <= 0) {
        return found;
    }
    for (const ProcessEntry& entry : listProcesses()) {
        const bool adopted = entry.parent == self && isAdopted(entry.pid);
        if (adopted && entry.zombie) {
            waitpid(entry.pid, nullptr, WNOHANG);
        } else if (!entry.zombie && (adopted || entry.group == program_)) {
            found.any = true;
            if (entry.group != program_) {
                found.adoptedOutside.push_back(entry.pid);
            }
        }
    }
    return found;
}

void ProgramProcesses::tell(int signalNumber)
{
    if (program_ <= 0) {
        return;
    }
    // The group at once, so that a member forking meanwhile is not missed.
    signalAndContinue(-program_, signalNumber);
    // The program is not reaped before this process is done with it, so
    // its own id still names it when it has left its group.
    if (getpgid(program_) != program_) {
        signalAndContinue(program_, signalNumber);
    }
    // Only processes this process inherited are told one by one: being
    // their reaper, it knows their ids name them until it reaps them.
    for (pid_t pid : remaining().adoptedOutside) {
        signalAndContinue(pid, signalNumber);
    }
}

bool ProgramProcesses::endAll(int signalNumber, std::chrono::milliseconds limit,
                              const std::array<unsigned, kStopSignalCount>* requests)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::set<pid_t> told;
    // SIGTERM goes to the group once, as a request does; SIGKILL at every
    // look, for whatever has joined the group since.
    bool groupTold = false;
    for (;;) {
        if (!groupTold || signalNumber == SIGKILL) {
            signalAndContinue(-program_, signalNumber);
            groupTold = true;
        }
        const Remaining left = remaining();
        if (!left.any) {
            return true;
        }
        for (pid_t pid : left.adoptedOutside) {
            if (told.insert(pid).second) {
                signalAndContinue(pid, signalNumber);
            }
        }
        if (requests != nullptr && stopSignalCounts() != *requests) {
            return false;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (wait.count() <= 0) {
            return false;
        }
        // A descriptor of -1 (nothing watched) is passed over by poll.
        pollfd wakes[2] = {{stopRequestWakeDescriptor(), POLLIN, 0},
                           {childEventDescriptor(), POLLIN, 0}};
        poll(wakes, 2, static_cast<int>(std::min<long long>(wait.count(), kLookIntervalMs)));
        takeStopRequestWakes();
        takeChildEvents();
    }
}

void ProgramProcesses::endLeftovers(const std::array<unsigned, kStopSignalCount>& handled,
                                    std::chrono::milliseconds grace,
                                    std::chrono::milliseconds killedWait)
{
    if (program_ <= 0) {
        return;
    }
    endAll(SIGTERM, grace, &handled);
    // Even when the list shows nothing left: a process that forks and
    // leaves its parent to end can move ahead of the list faster than it
    // is read, and only a signal to the whole group is sure to reach it.
    endAll(SIGKILL, killedWait, nullptr);
}

}  // namespace platform::detail
