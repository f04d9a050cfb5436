// A process of the test's own user that keeps swapping the file of a named
// semaphore between a good semaphore and an empty file, renaming each over
// the name in turn, as a hostile process of the same user could. Anything
// that opens the name meanwhile finds one or the other, and a mapping of
// the empty file kills its process at the first signal through it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace test_support {

class SemaphoreSwapper {
public:
    // Starts swapping the file of `name` ("/NAME"); the name must be free.
    // The swapper ends by itself after a minute at most, and with the test.
    explicit SemaphoreSwapper(const std::string& name);
    // Ends it, waits for it and removes its files and the name.
    ~SemaphoreSwapper();
    SemaphoreSwapper(const SemaphoreSwapper&) = delete;
    SemaphoreSwapper& operator=(const SemaphoreSwapper&) = delete;

    // False (and a test failure) when it could not start.
    bool ok() const { return pid_ > 0; }
    // Renames made so far.
    uint64_t swaps() const;
    // Waits, at most ten seconds, until it has made `count` renames.
    bool swapped(uint64_t count) const;

private:
    std::string file_;
    std::string good_;
    std::string empty_;
    std::string staged_;
    std::atomic<uint64_t>* swaps_ = nullptr;
    pid_t pid_ = -1;
};

}  // namespace test_support
