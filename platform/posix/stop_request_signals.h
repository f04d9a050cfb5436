// What the wait for a child process needs of the stop-request watch: a
// descriptor to wait on beside the child, and which signals arrived, so
// that it can hand each on. Private to the Linux implementation.
#pragma once

#include <array>
#include <cstddef>

namespace platform::detail {

inline constexpr std::size_t kStopSignalCount = 3;

// The signals that ask for a stop, in the order of the counts below.
const std::array<int, kStopSignalCount>& stopSignals();
// How often each has arrived while watched, since the process started.
std::array<unsigned, kStopSignalCount> stopSignalCounts();

// Readable once a stop request arrives that nobody has taken yet; -1 while
// nothing is watched.
int stopRequestWakeDescriptor();
// Takes every request so far: the descriptor is readable again only for a
// new one.
void takeStopRequestWakes();

// Records a request that reached this process's work without reaching the
// process: the terminal's interrupt key pressed while a child's process
// group had the terminal.
void noteStopRequest(int signalNumber);

}  // namespace platform::detail
