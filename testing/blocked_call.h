// Waiting until a thread or a process is blocked in a system call, as the
// kernel shows it in /proc/ID/syscall: the state a test names ("a thread
// waiting on the event", "two processes waiting") observed instead of
// slept for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace test_support {

// The system calls a wait of the OS layer blocks in.
extern const std::vector<long> kEpollWaitCalls;
// The system call a semaphore or mutex wait blocks in.
extern const std::vector<long> kFutexWaitCalls;

// True once the thread or process `id` (a thread id or a process id) is
// blocked in one of `calls`; false when it is not within `wait` or has
// ended.
bool awaitBlockedIn(pid_t id, const std::vector<long>& calls, std::chrono::milliseconds wait);

}  // namespace test_support
