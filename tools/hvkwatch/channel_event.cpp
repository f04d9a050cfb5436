#include "tools/hvkwatch/channel_event.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/semaphore_file.h"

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

// What a refusal of the event means, in the words of the program's error.
std::string openingProblem(const std::string& name, int error)
{
    switch (error) {
    case EACCES:
        return "the event " + name + " belongs to another user or others may signal it";
    case EINVAL:
        return "the event " + name + " is damaged: /dev/shm/sem." + name.substr(1) +
               " does not hold one semaphore";
    default:
        return "cannot open the event " + name + ": " + std::strerror(error);
    }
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
    platform::detail::closeSemaphoreFile(semaphore_);
}

bool ChannelEvent::open(std::string& error)
{
    const std::optional<std::string> name = channelEventName(error);
    if (!name) {
        return false;
    }
    int reason = 0;
    semaphore_ = platform::detail::openSemaphoreFile(*name, reason);
    if (semaphore_ == nullptr) {
        error = openingProblem(*name, reason);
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
