// The library's named change event as a client program opens and waits on
// it: the POSIX named semaphore "/HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION.UID",
// with ".TAG" behind it when HUSHMOD_EVENT_TAG is set, waited on with
// sem_timedwait. One signal releases one waiter, and a signal that nobody
// waited for is taken by the next wait, as with the library's own event.
#pragma once

#include <semaphore.h>

#include <chrono>
#include <optional>
#include <string>

namespace hvkwatch {

// The semaphore's name for this user and tag; nothing, with `error` set,
// for a tag that is not letters, digits, '-' and '_' (the library would
// not use such a tag either).
std::optional<std::string> channelEventName(std::string& error);

enum class EventWait { Signalled, Timeout, Failed };

class ChannelEvent {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    ChannelEvent() = default;
    ~ChannelEvent();
    ChannelEvent(const ChannelEvent&) = delete;
    ChannelEvent& operator=(const ChannelEvent&) = delete;

    // Opens the event, creating it (not signalled, for this user only)
    // when the library has not made it yet: the library opens one that
    // exists, so both end up with the same event whoever came first. As
    // the library does, refuses one that another user owns or that others
    // may write: anybody could signal that one, or make it never signal;
    // and one whose file holds no process-shared semaphore (another size,
    // another kind of file, zeros, a private semaphore's image), whose
    // first wait would end the program or never hear the library. A file
    // whose page a full /dev/shm cannot give is an error too, not a fault
    // at the first wait. The file checked is the one mapped and used, as
    // the library does it.
    bool open(std::string& error);

    // Takes one signal, waiting for it until `deadline` (nothing: no
    // limit). The deadline is on the steady clock: a setting of the system
    // clock neither shortens nor stretches the wait. Uses SIGALRM.
    EventWait wait(const Deadline& deadline, std::string& error);

private:
    sem_t* semaphore_ = nullptr;
};

}  // namespace hvkwatch
