// A bound for the few waits of a test that cannot be bounded where they
// are: a thread's join, a library's unload, a call that another thread
// must answer. A thread cannot be killed, and what it uses cannot go while
// it runs, so a wait that outlives its bound ends the test program, with a
// message naming the test and the wait, instead of holding the run until
// ctest's limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

// A bound for a wait that a healthy test never comes near.
inline constexpr std::chrono::milliseconds kWatchdogBound{60000};

class Watchdog {
public:
    // Armed from now for `bound`; `what` names the wait.
    explicit Watchdog(std::string what, std::chrono::milliseconds bound = kWatchdogBound);
    // Disarms it.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex lock_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread watcher_;
};

// Joins the thread, ending the test program as a Watchdog does when it has
// not ended within `bound`.
void joinWithin(std::thread& thread, const std::string& what,
                std::chrono::milliseconds bound = kWatchdogBound);

}  // namespace test_support
