// Waits once on a named semaphore, the way a client of the named event
// does: named_event_waiter NAME TIMEOUT_MS. Prints "waiting" as it begins
// to wait, then "signalled" (exit 0), "timeout" (exit 1) or the failure
// (exit 2). The time-out counts on the monotonic clock, as the library's
// own waits do, so that a step of the wall clock cannot end it early or
// stretch it.
#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: named_event_waiter NAME TIMEOUT_MS\n", stderr);
        return 2;
    }
    sem_t* event = sem_open(argv[1], 0);
    if (event == SEM_FAILED) {
        std::printf("cannot open: %s\n", std::strerror(errno));
        return 2;
    }
    const long timeout = std::atol(argv[2]);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout / 1000;
    deadline.tv_nsec += (timeout % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // A test that needs it waiting sees this line, then the process
    // blocked in the wait.
    std::puts("waiting");
    std::fflush(stdout);
    int result = 0;
    while ((result = sem_clockwait(event, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        std::puts("signalled");
        return 0;
    }
    if (errno == ETIMEDOUT) {
        std::puts("timeout");
        return 1;
    }
    std::printf("cannot wait: %s\n", std::strerror(errno));
    return 2;
}
