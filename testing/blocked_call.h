// Waiting until a thread or a process is blocked in a system call, as the
// kernel shows it in /proc/ID/syscall: the state a test names ("a thread
// waiting on the event", "two processes waiting") observed instead of
// slept for.
//
// Not every host shows it: the file is missing in some sandboxes, and a
// process of another user, or any process but a thread of the caller's own
// under a strict ptrace policy (kernel.yama.ptrace_scope 2 or 3), may not be
// looked at. A test that cannot observe the state is skipped with that
// reason instead of failing with one that points elsewhere, or passing for
// nothing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

// The system calls a wait of the OS layer blocks in.
extern const std::vector<long> kEpollWaitCalls;
// The system call a semaphore or mutex wait blocks in.
extern const std::vector<long> kFutexWaitCalls;
// The system calls a wait for one device of the OS layer blocks in.
extern const std::vector<long> kPollCalls;

enum class BlockedCall {
    Blocked,        // blocked in one of the calls asked for
    NotBlocked,     // not within the wait, or it ended
    CannotObserve,  // the kernel does not show this process its system call
};

// Whether the thread or process `id` (a thread id or a process id) comes to
// be blocked in one of `calls` within `wait`. `procFolder` is where the
// kernel's process folders are; only the support's own test names another.
BlockedCall awaitBlockedIn(pid_t id, const std::vector<long>& calls, std::chrono::milliseconds wait,
                           const std::string& procFolder = "/proc");

// Why `id`'s system call cannot be observed, for a skipped test's message.
std::string cannotObserveReason(pid_t id);

}  // namespace test_support

// Goes on when `id` comes to be blocked in one of `calls` within `wait`;
// fails the test with `what` when it does not, and skips it when this host
// does not let the test see it.
#define ASSERT_BLOCKED_IN(id, calls, wait, what)                                          \
    switch (const pid_t pak_blocked_id_ = (id);                                           \
            ::test_support::awaitBlockedIn(pak_blocked_id_, calls, wait)) {               \
    case ::test_support::BlockedCall::Blocked:                                            \
        break;                                                                            \
    case ::test_support::BlockedCall::CannotObserve:                                      \
        GTEST_SKIP() << "cannot observe whether " << (what) << ": "                       \
                     << ::test_support::cannotObserveReason(pak_blocked_id_);             \
    case ::test_support::BlockedCall::NotBlocked:                                         \
        FAIL() << "never came to be: " << (what);                                         \
    }
