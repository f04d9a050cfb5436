#include "tools/hvkwatch/channel_event.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// sem_timedwait counts on the wall clock; each wait is cut into slices of
// at most this much, and the steady clock decides when the run is over.
constexpr std::chrono::seconds kWaitSlice{1};

bool isCleanTag(const std::string& tag)
{
    return tag.size() <= kTagLimit && std::all_of(tag.begin(), tag.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
           });
}

// glibc keeps a named semaphore as /dev/shm/sem.NAME; its owner and mode
// say who made it and who may signal it.
bool isOwnPrivateSemaphore(const std::string& name)
{
    struct stat status {};
    if (stat(("/dev/shm/sem." + name.substr(1)).c_str(), &status) != 0) {
        return true;  // kept elsewhere: nothing to judge by
    }
    return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
        semaphore_ = sem_open(name->c_str(), 0);
        if (semaphore_ != SEM_FAILED && !isOwnPrivateSemaphore(*name)) {
            sem_close(semaphore_);
            semaphore_ = SEM_FAILED;
            error = "the event " + *name + " belongs to another user or others may signal it";
            return false;
        }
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
        std::chrono::nanoseconds slice = kWaitSlice;
        if (deadline) {
            const Clock::time_point now = Clock::now();
            if (now >= *deadline) {
                // One last look: a signal already there is taken, as a
                // wait with no time left takes it.
                return sem_trywait(semaphore_) == 0 ? EventWait::Signalled : EventWait::Timeout;
            }
            slice = std::min<std::chrono::nanoseconds>(slice, *deadline - now);
        }
        const timespec until = wallClockIn(slice);
        if (sem_timedwait(semaphore_, &until) == 0) {
            return EventWait::Signalled;
        }
        if (errno != ETIMEDOUT && errno != EINTR) {
            error = std::string("cannot wait on the event: ") + std::strerror(errno);
            return EventWait::Failed;
        }
    }
}

}  // namespace hvkwatch
