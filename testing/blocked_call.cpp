#include "testing/blocked_call.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// The file changes only as the thread runs: it is looked at this often.
constexpr std::chrono::microseconds kLookPause{500};

enum class CallState { Blocked, Running, Gone };

// The system call `id` is blocked in, or why there is none.
CallState blockedCall(pid_t id, long& call)
{
    std::ifstream file("/proc/" + std::to_string(id) + "/syscall");
    std::string first;
    if (!(file >> first)) {
        return CallState::Gone;
    }
    // "running", or "-1 ..." for a thread stopped outside a system call.
    if (first.empty() ||
        !std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return CallState::Running;
    }
    call = std::stol(first);
    return CallState::Blocked;
}

}  // namespace

const std::vector<long> kEpollWaitCalls = {SYS_epoll_wait, SYS_epoll_pwait, SYS_epoll_pwait2};
const std::vector<long> kFutexWaitCalls = {SYS_futex, SYS_futex_waitv};

bool awaitBlockedIn(pid_t id, const std::vector<long>& calls, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        long call = -1;
        const CallState state = blockedCall(id, call);
        if (state == CallState::Gone) {
            return false;
        }
        if (state == CallState::Blocked &&
            std::find(calls.begin(), calls.end(), call) != calls.end()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookPause);
    }
}

}  // namespace test_support
