#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/posix/program_processes.h"
#include "platform/posix/stop_request_signals.h"
#include "platform/posix/terminal_loan.h"
#include "platform/stop_request.h"
#include "platform/text_encoding.h"

extern char** environ;

namespace platform {

namespace {

// The descriptors below this one are the standard streams, which the child
// shares as a console program would; everything the launcher opened after
// them stays its own.
constexpr int kFirstPrivateDescriptor = 3;
using Clock = std::chrono::steady_clock;
// How often a child is looked at where the system gives no pidfd.
constexpr int kPollIntervalMs = 10;
// Where programs are looked for when PATH is unset: the system's own folders.
constexpr const char* kDefaultSearchPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool fail(int reason)
{
    setLastError(static_cast<uint32_t>(reason));
    return false;
}

bool isExecutableFile(const std::string& path, int& reason)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // A folder that may not be searched hides what it holds, as it
        // does on Windows: that is no file found that cannot be run.
        reason = errno == EACCES ? ENOENT : errno;
        return false;
    }
    if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
        reason = EACCES;
        return false;
    }
    return true;
}

std::string absoluteFromHere(const std::string& path)
{
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    std::optional<std::wstring> here = currentDirectory();
    return here ? toUtf8(*here) + "/" + path : path;
}

// Where a program name is looked for: the name itself when it holds "/",
// else each folder of PATH in turn.
std::vector<std::string> searchCandidates(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return {absoluteFromHere(name)};
    }
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr ? variable : kDefaultSearchPath;
    std::vector<std::string> candidates;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = path.find(':', begin);
        const std::string folder =
            path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // An empty entry is the current folder.
        candidates.push_back(
            absoluteFromHere((folder.empty() ? std::string(".") : folder) + "/" + name));
        if (end == std::string::npos) {
            break;
        }
        begin = end + 1;
    }
    return candidates;
}

// Done in the parent rather than left to execvp in the child: the PATH the
// update run has just set is this process's, and relative entries (a
// relative temporary folder) count from this process's folder, not from
// the child's new one.
std::optional<std::string> findProgram(const std::string& name)
{
    const std::vector<std::string> candidates = searchCandidates(name);
    // A name with "/" is handed to the system as it is, which says why it
    // cannot start it.
    if (name.find('/') != std::string::npos) {
        return candidates.front();
    }
    // A file found without execute permission is remembered, so that the
    // caller learns why when nothing better turns up.
    int reason = ENOENT;
    for (const std::string& candidate : candidates) {
        int candidateReason = 0;
        if (isExecutableFile(candidate, candidateReason)) {
            return candidate;
        }
        if (candidateReason == EACCES) {
            reason = EACCES;
        }
    }
    fail(reason);
    return std::nullopt;
}

bool namesFile(const std::string& name)
{
    for (const std::string& candidate : searchCandidates(name)) {
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            return true;
        }
    }
    return false;
}

bool isBlankOrTab(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The program and its arguments of a command line whose program path may
// hold blanks without quotes (see ProcessRequest). Nothing when several
// beginnings of the line name files.
std::optional<std::vector<std::wstring>> programAndArguments(std::wstring_view commandLine)
{
    std::vector<std::wstring> parts = splitCommandLine(commandLine);
    const std::size_t first = commandLine.find_first_not_of(L" \t");
    if (parts.size() < 2 || first == std::wstring_view::npos) {
        return parts;
    }
    const std::wstring_view line = commandLine.substr(first);
    // Quotes say where the program ends; only the text before the first
    // one can be a program path that holds blanks.
    const std::size_t quote = line.find(L'"');
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < std::min(quote, line.size()); ++i) {
        if (isBlankOrTab(line[i]) && !isBlankOrTab(line[i - 1])) {
            ends.push_back(i);
        }
    }
    if (quote == std::wstring_view::npos && !isBlankOrTab(line.back())) {
        ends.push_back(line.size());
    }
    std::optional<std::size_t> found;
    for (std::size_t end : ends) {
        if (!namesFile(toUtf8(std::wstring(line.substr(0, end))))) {
            continue;
        }
        if (found) {
            fail(ENOTUNIQ);
            return std::nullopt;
        }
        found = end;
    }
    // Nothing names a file: the first word is the program, and starting it
    // says why it cannot run.
    if (!found) {
        return parts;
    }
    std::vector<std::wstring> chosen{std::wstring(line.substr(0, *found))};
    for (std::wstring& argument : splitArguments(line.substr(*found))) {
        chosen.push_back(std::move(argument));
    }
    return chosen;
}

// How a child ended: the status it exited with, or the signal that ended
// it.
struct ChildStatus {
    bool signalled = false;
    int value = 0;
};

uint32_t exitCodeOf(const ChildStatus& status)
{
    if (status.signalled) {
        return kSignalExitBase + static_cast<uint32_t>(status.value);
    }
    return static_cast<uint32_t>(status.value);
}

// Hands a child every stop request that arrives while it runs, as the same
// signal: the child and what it started are asked to end as their parent
// was, and the parent goes on waiting for the child.
class StopRequestRelay {
public:
    // Requests from before this moment are not the child's.
    StopRequestRelay() : before_(detail::stopSignalCounts()), passed_(before_) {}

    // The requests that the leftovers of a stopped child have been asked
    // to end for: those passed to the child, or, when none reached it (it
    // ended as the first arrived), every one so far. Any later one asks
    // again, more firmly.
    std::array<unsigned, detail::kStopSignalCount> handled() const
    {
        return passed_ != before_ ? passed_ : detail::stopSignalCounts();
    }

    void passNew(detail::ProgramProcesses& processes)
    {
        const std::array<unsigned, detail::kStopSignalCount> now = detail::stopSignalCounts();
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] != passed_[i]) {
                processes.tell(detail::stopSignals()[i]);
            }
        }
        passed_ = now;
    }

private:
    std::array<unsigned, detail::kStopSignalCount> before_;
    std::array<unsigned, detail::kStopSignalCount> passed_;
};

// What goes with a child run on this process's behalf: its requests, its
// processes and, at a terminal, the terminal.
struct OnBehalf {
    StopRequestRelay relay;
    detail::ProgramProcesses processes;
    detail::TerminalLoan terminal;
};

enum class ChildWait { Ended, StillRunning, Failed };
enum class ChildLook { Running, Ended, Stopped, Failed };

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

ChildStatus statusOf(const siginfo_t& info)
{
    const bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    return {signalled, info.si_status};
}

// Whether the child has ended or stopped, without waiting. A child on the
// process's behalf is not reaped here (see ProgramProcesses), and its
// job-control stops are reported; any other child is reaped once ended.
ChildLook lookAtChild(pid_t child, bool onBehalf, ChildStatus& status, int& stopSignal)
{
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info,
               WEXITED | WNOHANG | (onBehalf ? WNOWAIT : 0)) != 0) {
        return errno == EINTR ? ChildLook::Running : ChildLook::Failed;
    }
    if (info.si_pid == child) {
        status = statusOf(info);
        return ChildLook::Ended;
    }
    if (!onBehalf) {
        return ChildLook::Running;
    }
    info = siginfo_t{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOHANG) == 0 &&
        info.si_pid == child) {
        stopSignal = info.si_status;
        return ChildLook::Stopped;
    }
    return ChildLook::Running;
}

// Sleeps in poll() until the child ends, the deadline passes or (on the
// process's behalf) a stop request arrives or a child of this process
// stops or ends. The child's end is seen through a pidfd, asked of the
// system directly (Debian 12's C library declares its wrapper without C
// linkage); a system without pidfds has the child looked at every few
// milliseconds instead.
ChildWait waitForChild(pid_t child, std::optional<uint32_t> limitMs, OnBehalf* behalf,
                       ChildStatus& status)
{
    const int childEnd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    std::optional<Clock::time_point> deadline;
    if (limitMs) {
        deadline = Clock::now() + std::chrono::milliseconds(*limitMs);
    }
    ChildWait result = ChildWait::Failed;
    for (;;) {
        int stopSignal = 0;
        const ChildLook look = lookAtChild(child, behalf != nullptr, status, stopSignal);
        if (look == ChildLook::Stopped) {
            behalf->terminal.passJobStop(stopSignal);
            continue;
        }
        if (look == ChildLook::Ended) {
            result = ChildWait::Ended;
            break;
        }
        if (look == ChildLook::Failed) {
            fail(errno);
            break;
        }
        if (behalf != nullptr) {
            behalf->processes.reapAdopted();
            behalf->relay.passNew(behalf->processes);
            behalf->terminal.passOwnSuspend();
        }
        int timeout = -1;
        if (deadline) {
            timeout = millisecondsUntil(*deadline);
            if (timeout == 0) {
                setLastError(0);
                result = ChildWait::StillRunning;
                break;
            }
        }
        const int wake = behalf != nullptr ? detail::stopRequestWakeDescriptor() : -1;
        const int childEvents = behalf != nullptr ? behalf->processes.childEventDescriptor() : -1;
        const int suspend = behalf != nullptr ? behalf->terminal.suspendDescriptor() : -1;
        // Without a pidfd nothing says that the child ended; on the
        // process's behalf, without SIGCHLD nothing says that it stopped.
        if (childEnd < 0 || (behalf != nullptr && childEvents < 0)) {
            timeout = timeout < 0 ? kPollIntervalMs : std::min(timeout, kPollIntervalMs);
        }
        pollfd watched[4];
        nfds_t count = 0;
        for (const int fd : {childEnd, wake, childEvents, suspend}) {
            if (fd >= 0) {
                watched[count++] = {fd, POLLIN, 0};
            }
        }
        poll(watched, count, timeout);
        if (wake >= 0) {
            detail::takeStopRequestWakes();
        }
        if (childEvents >= 0) {
            behalf->processes.takeChildEvents();
        }
    }
    if (childEnd >= 0) {
        close(childEnd);
    }
    return result;
}

// The child on the process's behalf has ended. The terminal comes back;
// the terminal's interrupt key, which reached only the child's group,
// counts as a stop request when it ended the child; and after a stop,
// nothing the child started is left running. Only then is the child
// reaped, so that its group's id named nothing else meanwhile.
void finishOnBehalf(OnBehalf& behalf, pid_t child, const ChildStatus& status)
{
    const bool heldTerminal = behalf.terminal.lends();
    // From here on, until the launcher ends, a suspend stops it at once: it
    // waits for nobody's stop any more.
    behalf.terminal.childEnded();
    if (heldTerminal && status.signalled && status.value == SIGINT) {
        detail::noteStopRequest(SIGINT);
    }
    if (stopRequested()) {
        behalf.processes.endLeftovers(behalf.relay.handled(), kLeftoverGrace, kKilledLeftoverWait);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    behalf.processes.reapAdopted();
}

class SpawnedProcessRunner final : public ProcessRunner {
public:
    std::optional<ProcessEnd> run(const ProcessRequest& request) override
    {
        std::optional<std::vector<std::wstring>> parts = programAndArguments(request.commandLine);
        if (!parts) {
            return std::nullopt;
        }
        return startAndWait(*parts, request.currentFolder, request.timeLimitMs,
                            request.passStopRequests);
    }
};

ProcessRunner* gInstalledRunner = nullptr;

}  // namespace

std::optional<ProcessEnd> startAndWait(const std::vector<std::wstring>& parts,
                                       const std::wstring& currentFolder,
                                       std::optional<uint32_t> timeLimitMs, bool passStopRequests)
{
    if (parts.empty() || parts.front().empty()) {
        fail(ENOENT);
        return std::nullopt;
    }
    const std::optional<std::string> program = findProgram(toUtf8(parts.front()));
    if (!program) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    for (const std::wstring& part : parts) {
        arguments.push_back(toUtf8(part));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Taken before the last look for a request, so that one arriving from
    // here on reaches the child once it runs.
    std::optional<OnBehalf> behalf;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (passStopRequests) {
        behalf.emplace();
        if (stopRequested()) {
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            fail(EINTR);
            return std::nullopt;
        }
        // A group of its own: a request reaches everything the child
        // started that stayed in it, and never this process a second time.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        // Before the descriptors are closed: the step uses the terminal's.
        behalf->terminal.lendAtSpawn(actions);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateDescriptor);
    const std::string folder = toUtf8(currentFolder);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program->c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fail(spawned);
        return std::nullopt;
    }
    if (behalf) {
        behalf->processes.started(child);
        behalf->terminal.started(child);
    }

    ChildStatus status;
    switch (waitForChild(child, timeLimitMs, behalf ? &*behalf : nullptr, status)) {
    case ChildWait::Ended:
        if (behalf) {
            finishOnBehalf(*behalf, child, status);
        }
        return ProcessEnd{exitCodeOf(status)};
    case ChildWait::StillRunning:
        // A child that outlives the limit runs on, as on Windows; once the
        // launcher has ended, init reaps it.
        return ProcessEnd{kStillActive};
    case ChildWait::Failed:
        break;
    }
    return ProcessEnd{};
}

ProcessRunner& processRunner()
{
    static SpawnedProcessRunner spawned;
    return gInstalledRunner != nullptr ? *gInstalledRunner : spawned;
}

ProcessRunner* setProcessRunner(ProcessRunner* runner)
{
    ProcessRunner* previous = gInstalledRunner;
    gInstalledRunner = runner;
    return previous;
}

}  // namespace platform
