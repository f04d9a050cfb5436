// The state of a process as /proc gives it, for tests that wait until a
// process has stopped, sleeps or has ended.
#pragma once

#include <sys/types.h>

namespace test_support {

// The state letter /proc gives the process ('T' stopped, 'Z' ended and not
// reaped, 'D' waiting in the kernel, 'S' sleeping), or '?' when it cannot be
// read.
char processState(pid_t pid);

}  // namespace test_support
