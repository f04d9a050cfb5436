#include "platform/posix/program_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/posix/process_table.h"

namespace platform::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How often the processes are looked at while they are asked to end: an
// orphan that arrives says so to nobody, and so does a process that ends
// without being this process's child.
constexpr int kLookIntervalMs = 20;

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
    const pid_t self = getpid();
    for (const ProcessEntry& entry : listProcesses()) {
        if (entry.parent == self) {
            ownChildren_.push_back(entry.pid);
        }
    }
}

std::vector<pid_t> ProgramProcesses::remaining()
{
    const pid_t self = getpid();
    std::vector<pid_t> found;
    if (program_ <= 0) {
        return found;
    }
    for (const ProcessEntry& entry : listProcesses()) {
        const bool inherited =
            entry.parent == self && entry.pid != program_ && !contains(ownChildren_, entry.pid);
        if (inherited && entry.zombie) {
            waitpid(entry.pid, nullptr, WNOHANG);
        } else if (!entry.zombie && (inherited || entry.group == program_)) {
            found.push_back(entry.pid);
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
    if (getpgid(program_) != program_) {
        signalAndContinue(program_, signalNumber);
    }
    for (pid_t pid : remaining()) {
        if (getpgid(pid) != program_) {
            signalAndContinue(pid, signalNumber);
        }
    }
}

bool ProgramProcesses::endAll(int signalNumber, std::chrono::milliseconds limit,
                              const std::array<unsigned, kStopSignalCount>* requests)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::set<pid_t> told;
    for (;;) {
        const std::vector<pid_t> left = remaining();
        if (left.empty()) {
            return true;
        }
        for (pid_t pid : left) {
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
        pollfd wake{stopRequestWakeDescriptor(), POLLIN, 0};
        poll(&wake, 1, static_cast<int>(std::min<long long>(wait.count(), kLookIntervalMs)));
        takeStopRequestWakes();
    }
}

void ProgramProcesses::endLeftovers(const std::array<unsigned, kStopSignalCount>& handled,
                                    std::chrono::milliseconds grace,
                                    std::chrono::milliseconds killedWait)
{
    if (!endAll(SIGTERM, grace, &handled)) {
        endAll(SIGKILL, killedWait, nullptr);
    }
}

}  // namespace platform::detail
