#include "testing/blocked_call.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// The file changes only as the thread runs: it is looked at this often.
constexpr std::chrono::microseconds kLookPause{500};

enum class CallState { Blocked, Running, Gone, Hidden };

// Reads the whole (short) file at `path`; false with errno set when it
// cannot be opened or read.
bool readSmallFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    const int readError = errno;
    close(fd);
    if (got < 0) {
        errno = readError;
        return false;
    }
    text.assign(buffer, static_cast<size_t>(got));
    return true;
}

// The system call `id` is blocked in, or why there is none.
CallState blockedCall(const std::string& procFolder, pid_t id, long& call)
{
    const std::string folder = procFolder + "/" + std::to_string(id);
    std::string text;
    if (!readSmallFile(folder + "/syscall", text)) {
        const int readError = errno;
        // A process that ended takes its folder with it; a folder without a
        // readable file is a host that hides the call.
        struct stat status {};
        const bool folderThere = stat(folder.c_str(), &status) == 0;
        return folderThere && (readError == EACCES || readError == EPERM || readError == ENOENT)
                   ? CallState::Hidden
                   : CallState::Gone;
    }
    const std::string first = text.substr(0, text.find_first_of(" \n"));
    if (first.empty()) {
        return CallState::Gone;
    }
    // "running", or "-1 ..." for a thread stopped outside a system call.
    if (!std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return CallState::Running;
    }
    call = std::stol(first);
    return CallState::Blocked;
}

}  // namespace

const std::vector<long> kEpollWaitCalls = {SYS_epoll_wait, SYS_epoll_pwait, SYS_epoll_pwait2};
const std::vector<long> kFutexWaitCalls = {SYS_futex, SYS_futex_waitv};
const std::vector<long> kPollCalls = {SYS_poll, SYS_ppoll};

BlockedCall awaitBlockedIn(pid_t id, const std::vector<long>& calls, std::chrono::milliseconds wait,
                           const std::string& procFolder)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        long call = -1;
        switch (blockedCall(procFolder, id, call)) {
        case CallState::Gone:
            return BlockedCall::NotBlocked;
        case CallState::Hidden:
            return BlockedCall::CannotObserve;
        case CallState::Blocked:
            if (std::find(calls.begin(), calls.end(), call) != calls.end()) {
                return BlockedCall::Blocked;
            }
            break;
        case CallState::Running:
            break;
        }
        if (Clock::now() >= deadline) {
            return BlockedCall::NotBlocked;
        }
        std::this_thread::sleep_for(kLookPause);
    }
}

std::string cannotObserveReason(pid_t id)
{
    const std::string path = "/proc/" + std::to_string(id) + "/syscall";
    std::string text;
    if (readSmallFile(path, text)) {
        return path + " can be read now";
    }
    return path + " cannot be read (" + strerror(errno) +
           "): a sandbox without it, another user's process, or kernel.yama.ptrace_scope";
}

}  // namespace test_support
