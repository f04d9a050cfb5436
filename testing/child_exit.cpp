#include "testing/child_exit.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "testing/poll_timeout.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd (an older kernel) the end is looked for this often.
constexpr int kLookMilliseconds = 5;

}  // namespace

int openEndDescriptor(pid_t pid)
{
    // Through syscall(): the C library's own wrapper is declared without C
    // linkage in glibc 2.36.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

std::optional<int> awaitChildExit(pid_t pid, std::chrono::milliseconds wait)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + wait;
    // A pidfd turns readable when the process ends, so the wait ends then
    // and not at the next look.
    const int endFd = openEndDescriptor(pid);
    std::optional<int> code;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            break;
        }
        const int timeout = pollTimeoutUntil(deadline);
        if (timeout == 0) {
            break;
        }
        if (endFd >= 0) {
            pollfd entry{endFd, POLLIN, 0};
            poll(&entry, 1, timeout);
        } else {
            poll(nullptr, 0, std::min(timeout, kLookMilliseconds));
        }
    }
    if (endFd >= 0) {
        close(endFd);
    }
    return code;
}

int endChild(pid_t pid, int signal, std::chrono::milliseconds grace, const char* what)
{
    if (pid <= 0) {
        return -1;
    }
    kill(pid, signal);
    if (const std::optional<int> code = awaitChildExit(pid, grace)) {
        return *code;
    }
    ADD_FAILURE() << what << " did not end within " << grace.count() << " ms; killed";
    kill(pid, SIGKILL);
    if (const std::optional<int> code = awaitChildExit(pid, kKilledChildWait)) {
        return *code;
    }
    ADD_FAILURE() << what << " did not end even after SIGKILL";
    return -1;
}

}  // namespace test_support
