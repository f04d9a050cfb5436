// What /proc says of processes, for tests that wait until a process has
// stopped, sleeps or has ended, and that clean up what they started.
#pragma once

#include <sys/types.h>

#include <vector>

namespace test_support {

// The state letter /proc gives the process ('T' stopped, 'Z' ended and not
// reaped, 'D' waiting in the kernel, 'S' sleeping), or '?' when it cannot be
// read.
char processState(pid_t pid);

// The processes of session `session` that have not ended ('Z' is left out:
// it runs nothing), as /proc lists them now.
std::vector<pid_t> sessionProcesses(pid_t session);

}  // namespace test_support
