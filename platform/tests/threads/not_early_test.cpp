// Nothing that waits for a time ends before it: relative and absolute
// timers and the time-out of a wait, each set at a random moment within a
// millisecond, on the first wait of a new thread, many at once so that the
// machine is busy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/handles.h"
#include "platform/system_time.h"
#include "platform/threads.h"
#include "platform/waitable_timers.h"
#include "platform/waits.h"

namespace platform {
namespace {

using std::chrono::steady_clock;

constexpr uint32_t kLong = 10000;  // a wait that must succeed
constexpr int64_t kFileTimeUnitsPerMillisecond = 10000;
constexpr int kThreads = 200;

// What one thread measured: nothing, or what went wrong.
using Check = std::string (*)(int milliseconds);

std::string relativeTimer(int milliseconds)
{
    const ScopedHandle timer(createWaitableTimer(false));
    const auto start = steady_clock::now();
    // The negative count makes the timer relative, in 100 ns units, so 7 ms becomes -70000; the
    // elapsed time is measured on the steady clock, from just before the timer is set.
    setWaitableTimer(timer.get(), -milliseconds * kFileTimeUnitsPerMillisecond);
    if (waitForObject(timer.get(), kLong).status != WaitStatus::Signalled) {
        return "not signalled";
    }
    const auto waited = steady_clock::now() - start;
    if (waited < std::chrono::milliseconds(milliseconds)) {
        return "early: " + std::to_string(waited.count()) + " ns";
    }
    return "";
}

// The due time is on the system clock, so the check reads the same clock on waking: 7 ms from a
// current value T gives a due time of T + 70000, and any reading below that is early.
std::string absoluteTimer(int milliseconds)
{
    const ScopedHandle timer(createWaitableTimer(false));
    const uint64_t due = systemTimeAsFileTime() + milliseconds * kFileTimeUnitsPerMillisecond;
    setWaitableTimer(timer.get(), static_cast<int64_t>(due));
    if (waitForObject(timer.get(), kLong).status != WaitStatus::Signalled) {
        return "not signalled";
    }
    const uint64_t now = systemTimeAsFileTime();
    if (now < due) {
        return "early by " + std::to_string(due - now) + " x 100 ns";
    }
    return "";
}

std::string waitTimeOut(int milliseconds)
{
    // Nothing ever sets this event, so the wait can end only by its time-out.
    const ScopedHandle event(createEvent(false, false));
    const auto start = steady_clock::now();
    if (waitForObject(event.get(), static_cast<uint32_t>(milliseconds)).status !=
        WaitStatus::Timeout) {
        return "no time-out";
    }
    const auto waited = steady_clock::now() - start;
    if (waited < std::chrono::milliseconds(milliseconds)) {
        return "early: " + std::to_string(waited.count()) + " ns";
    }
    return "";
}

struct Case {
    const char* name;
    Check check;
};

// Lets the test framework print a case by its name.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class NotEarlyTest : public ::testing::TestWithParam<Case> {};

TEST_P(NotEarlyTest, EndsNoSoonerThanAskedAtAnyPhaseOfTheMillisecond)
{
    const unsigned seed = std::random_device{}();
    // The seed is added to every failure message, so a failing run can be repeated.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, 30);
    // A start delay of 0 to 999 µs puts each wait at a random point within a millisecond.
    std::uniform_int_distribution<int> phase(0, 999);

    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<ScopedHandle> threads;
    const Check check = GetParam().check;
    for (int i = 0; i < kThreads; ++i) {
        const int milliseconds = length(random);
        const auto delay = std::chrono::microseconds(phase(random));
        // The lock and the failures list are captured by reference, and the test waits for every
        // thread before it reads the list.
        threads.emplace_back(createThread([=, &lock, &failures] {
            std::this_thread::sleep_for(delay);
            // This is the new thread's first wait.
            std::string failure = check(milliseconds);
            if (!failure.empty()) {
                std::lock_guard guard(lock);
                failures.push_back(std::to_string(milliseconds) + " ms: " + failure);
            }
            return 0u;
        }));
        ASSERT_TRUE(threads.back());
    }
    for (const ScopedHandle& thread : threads) {
        // A thread's handle signals once its procedure has returned, so every push into the
        // failures list is done before the check below.
        ASSERT_EQ(waitForObject(thread.get(), kLong).status, WaitStatus::Signalled);
    }
    // Comparing with an empty list prints each failure, with its length in milliseconds.
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// The generator names each test after its case, for example
// Cases/NotEarlyTest.EndsNoSoonerThanAskedAtAnyPhaseOfTheMillisecond/RelativeTimer.
INSTANTIATE_TEST_SUITE_P(Cases, NotEarlyTest,
                         ::testing::Values(Case{"RelativeTimer", relativeTimer},
                                           Case{"AbsoluteTimer", absoluteTimer},
                                           Case{"WaitTimeOut", waitTimeOut}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace platform
