// Waiting for a child process to end, always with a bound: a child that
// hangs must end its test as a failure, not hold the whole run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace test_support {

// How long a child is given to end once SIGKILL was sent: only a process
// stuck in the kernel takes longer.
inline constexpr std::chrono::milliseconds kKilledChildWait{10000};

// A descriptor that turns readable when the process `pid` ends (a pidfd),
// the caller's to close; -1 where the kernel has none.
int openEndDescriptor(pid_t pid);

// The exit code of the child `pid` (128 + the signal number when a signal
// ended it), which is reaped, once it ends within `wait`; nothing when it
// still runs then (it is left running, not reaped) or is no child of ours.
std::optional<int> awaitChildExit(pid_t pid, std::chrono::milliseconds wait);

// Sends `signal` to the child and waits `grace` for its end, then kills it
// (a test failure naming `what`). Its exit code; -1, with a test failure,
// when even SIGKILL did not end it within kKilledChildWait.
int endChild(pid_t pid, int signal, std::chrono::milliseconds grace, const char* what);

}  // namespace test_support
