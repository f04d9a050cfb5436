/*
 * Sets the sample install folder and an event tag of this process in the environment, then opens
 * the run's named event and loads the library; ok_ is true only when both succeed, and a failure
 * to name the event leaves it false. Each wait takes signals from that event, and awaitFrequency
 * rereads the published channel before every wait, so it returns at once when the frequency is
 * already there.
 */
#include "bench/library_host.h"

#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>

namespace bench {

LibraryHost::LibraryHost()
{
    setenv("ProgramFiles", HUSHMOD_EXAMPLE_PROGRAM_FILES, 1);
    setenv("HUSHMOD_EVENT_TAG", ("bench-" + std::to_string(getpid())).c_str(), 1);
    const std::optional<std::string> name = hvkwatch::channelEventName(error_);
    if (!name) {
        return;
    }
    eventName_ = *name;
    // Open before the library starts, as a client does: no change is missed.
    ok_ = event_.open(error_) && library_.load(HUSHMOD_LIBRARY_PATH, error_);
}

LibraryHost::~LibraryHost()
{
    if (!eventName_.empty()) {
        sem_unlink(eventName_.c_str());
    }
}

uint32_t LibraryHost::centerFrequency() const
{
    const std::optional<sHVKRequestedChannel> channel = library_.requestedChannel();
    return channel ? channel->centerFrequencyHz : 0;
}

bool LibraryHost::awaitSignal(std::chrono::steady_clock::time_point deadline)
{
    return event_.wait(deadline, error_) == hvkwatch::EventWait::Signalled;
}

void LibraryHost::discardSignals()
{
    using namespace std::chrono_literals;
    // Ends at the first millisecond that passes without a signal, so only signals already pending
    // are taken.
    while (awaitSignal(std::chrono::steady_clock::now() + 1ms)) {
    }
}

bool LibraryHost::awaitFrequency(uint32_t hz, std::chrono::steady_clock::time_point deadline)
{
    while (centerFrequency() != hz) {
        if (!awaitSignal(deadline)) {
            return false;
        }
    }
    return true;
}

}  // namespace bench
