#include "tools/hvkwatch/channel_event.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace hvkwatch {

namespace {

constexpr char kEventBaseName[] = "HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION";
constexpr size_t kTagLimit = 200;

bool isCleanTag(const std::string& tag)
{
    return tag.size() <= kTagLimit && std::all_of(tag.begin(), tag.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
           });
}

// Why the semaphore's file is none to use, or nothing when it may be used.
// glibc keeps a named semaphore as /dev/shm/sem.NAME; its owner and mode
// say who made it and who may signal it, and its size must be one
// semaphore's: glibc maps any file as one, and the first wait on a file cut
// short ends the program with SIGBUS. Judged through a descriptor of its
// own, never through a link: in that sticky folder only the file's owner
// can put another under the name before sem_open opens it.
std::optional<std::string> semaphoreFileProblem(const std::string& name)
{
    const std::string path = "/dev/shm/sem." + name.substr(1);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot open the event " + name + ": " + std::strerror(errno);
    }
    struct stat status {};
    const bool judged = fstat(fd, &status) == 0;
    const int statError = errno;
    close(fd);
    if (!judged) {
        return "cannot open the event " + name + ": " + std::strerror(statError);
    }
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the event " + name + " belongs to another user or others may signal it";
    }
    if (!S_ISREG(status.st_mode) || status.st_size != static_cast<off_t>(sizeof(sem_t))) {
        return "the event " + name + " is damaged: " + path + " does not hold one semaphore";
    }
    return std::nullopt;
}

void onAlarm(int) {}

// sem_timedwait's deadline is on the wall clock, which a setting of the
// clock moves. The alarm of ITIMER_REAL counts elapsed time, which nothing
// moves: armed for the time left, it interrupts the wait at the deadline
// (a semaphore wait is never restarted after a signal; the library's own
// threads block such signals, so it reaches the waiting thread). A clock
// set forward ends the wait early instead, and the caller waits again.
void armAlarm(std::chrono::nanoseconds span)
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onAlarm;
        action.sa_flags = SA_RESTART;  // everything but the wait goes on
        sigemptyset(&action.sa_mask);
        return sigaction(SIGALRM, &action, nullptr) == 0;
    }();
    if (!installed) {
        return;
    }
    const auto micro = std::chrono::ceil<std::chrono::microseconds>(span).count();
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(micro / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(micro % 1000000);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

timespec wallClockIn(std::chrono::nanoseconds span)
{
    timespec when{};
    clock_gettime(CLOCK_REALTIME, &when);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    when.tv_sec += static_cast<time_t>(seconds.count());
    when.tv_nsec += static_cast<long>((span - seconds).count());
    if (when.tv_nsec >= 1000000000L) {
        when.tv_sec += 1;
        when.tv_nsec -= 1000000000L;
    }
    return when;
}

}  // namespace

std::optional<std::string> channelEventName(std::string& error)
{
    std::string name = "/" + std::string(kEventBaseName) + "." + std::to_string(geteuid());
    const char* tag = std::getenv("HUSHMOD_EVENT_TAG");
    if (tag != nullptr && *tag != '\0') {
        if (!isCleanTag(tag)) {
            error = "HUSHMOD_EVENT_TAG may hold only letters, digits, '-' and '_' (at most 200)";
            return std::nullopt;
        }
        name += "." + std::string(tag);
    }
    return name;
}

ChannelEvent::~ChannelEvent()
{
    if (semaphore_ != SEM_FAILED) {
        sem_close(semaphore_);
    }
}

bool ChannelEvent::open(std::string& error)
{
    const std::optional<std::string> name = channelEventName(error);
    if (!name) {
        return false;
    }
    semaphore_ = sem_open(name->c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore_ == SEM_FAILED && errno == EEXIST) {
        if (const std::optional<std::string> problem = semaphoreFileProblem(*name)) {
            error = *problem;
            return false;
        }
        semaphore_ = sem_open(name->c_str(), 0);
    }
    if (semaphore_ == SEM_FAILED) {
        error = "cannot open the event " + *name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

EventWait ChannelEvent::wait(const Deadline& deadline, std::string& error)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        int result = 0;
        if (!deadline) {
            result = sem_wait(semaphore_);
        } else {
            // Checked before every wait, so that signals coming faster
            // than the program prints cannot carry it past its deadline.
            const Clock::time_point now = Clock::now();
            if (now >= *deadline) {
                return EventWait::Timeout;
            }
            const std::chrono::nanoseconds left = *deadline - now;
            const timespec until = wallClockIn(left);
            armAlarm(left);
            result = sem_timedwait(semaphore_, &until);
            armAlarm(std::chrono::nanoseconds::zero());
        }
        if (result == 0) {
            return EventWait::Signalled;
        }
        if (errno != ETIMEDOUT && errno != EINTR) {
            error = std::string("cannot wait on the event: ") + std::strerror(errno);
            return EventWait::Failed;
        }
    }
}

}  // namespace hvkwatch
