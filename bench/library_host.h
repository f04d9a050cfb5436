// libhushmod.so loaded into a benchmark as a client program loads it
// (dlopen, the two exports, the named event), with the sample install
// folder and an event of the run's own. The device folder variable must
// name the modem's folder before it is made: the library starts at load.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "hushmod/hushmod.h"
#include "tools/hvkwatch/channel_event.h"
#include "tools/hvkwatch/hushmod_client.h"

namespace bench {

class LibraryHost {
public:
    LibraryHost();
    // Unloads the library and removes the run's event.
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    // False, with error() saying why, when the library or its event could
    // not be had.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // The published centre frequency (0: none).
    uint32_t centerFrequency() const;
    // Takes one signal of the event; false when none comes by `deadline`.
    bool awaitSignal(std::chrono::steady_clock::time_point deadline);
    // Takes the signals that are pending, so that the next wait is for a
    // change still to come.
    void discardSignals();
    // Takes signals until the published frequency is `hz`; false when it
    // is not by `deadline`.
    bool awaitFrequency(uint32_t hz, std::chrono::steady_clock::time_point deadline);

private:
    hvkwatch::ChannelEvent event_;
    hvkwatch::HushmodClient library_;
    std::string eventName_;
    std::string error_;
    bool ok_ = false;
};

}  // namespace bench
