// Joining a thread: after its handle has signalled, the join follows the
// thread until it has left for good, however long its last steps take and
// whatever the clock does meanwhile; before that it waits at most its
// time-out for the thread to end, and never for itself. The system time is
// stepped through the layer's own offset: neither the machine's clock nor a
// time namespace (which moves only the monotonic and boot clocks) can step
// the wall clock for a test.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/events.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/system_time.h"
#include "platform/threads.h"
#include "platform/waits.h"
#include "testing/blocked_call.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLong = 10000;                 // ms, a wait that must succeed
constexpr int64_t kDay = 24LL * 3600 * 10000000;  // in 100 ns units
constexpr auto kBound = 10s;

// A gate the test opens; every wait on it is bounded.
class Gate {
public:
    void open()
    {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    bool awaitOpen()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kBound, [&] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

Gate* gLastStepsEntered = nullptr;
Gate* gLastStepsMayEnd = nullptr;
std::atomic<bool> gLastStepsEnded{false};

// Destroyed as its thread ends, after the procedure has returned and the
// handle has signalled: the thread's last steps, held for as long as the
// test likes.
struct LastSteps {
    ~LastSteps()
    {
        gLastStepsEntered->open();
        gLastStepsMayEnd->awaitOpen();
        gLastStepsEnded = true;
    }
};
thread_local LastSteps tLastSteps;

class ThreadJoinTest : public ::testing::Test {
protected:
    void TearDown() override { setSystemTimeOffset(0); }
};

TEST_F(ThreadJoinTest, FollowsTheThreadsLastStepsThroughAStepOfTheClock)
{
    Gate entered;
    Gate mayEnd;
    gLastStepsEntered = &entered;
    gLastStepsMayEnd = &mayEnd;
    gLastStepsEnded = false;
    const ScopedHandle thread(createThread([] {
        [[maybe_unused]] const LastSteps* steps = &tLastSteps;
        return 0u;
    }));
    ASSERT_TRUE(thread);
    ASSERT_EQ(waitForObject(thread.get(), kLong).status, WaitStatus::Signalled);
    ASSERT_TRUE(entered.awaitOpen());

    std::atomic<bool> joined{false};
    std::atomic<bool> endedFirst{false};
    std::atomic<pid_t> joinerId{0};
    std::thread joiner([&] {
        joinerId = gettid();
        // A time-out shorter than the last steps take.
        joined = joinThread(thread.get(), 100);
        endedFirst = gLastStepsEnded.load();
    });
    setSystemTimeOffset(kDay);
    // Past its time-out, the join must be blocked on the thread's end, not
    // back with an answer.
    for (const auto deadline = std::chrono::steady_clock::now() + kBound;
         joinerId.load() == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::yield();
    }
    const test_support::BlockedCall joinWaits = test_support::awaitBlockedIn(
        joinerId.load(), test_support::kFutexWaitCalls, std::chrono::milliseconds(kLong));
    if (joinWaits == test_support::BlockedCall::CannotObserve) {
        mayEnd.open();
        joiner.join();
        GTEST_SKIP() << "cannot observe whether the join waits for the thread's end: "
                     << test_support::cannotObserveReason(joinerId.load());
    }
    EXPECT_EQ(joinWaits, test_support::BlockedCall::Blocked)
        << "the join never waited for the thread's end";
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(joined.load()) << "joined a thread still in its last steps";
    mayEnd.open();
    joiner.join();
    EXPECT_TRUE(joined.load());
    EXPECT_TRUE(endedFirst.load());
}

TEST_F(ThreadJoinTest, AThreadThatDoesNotEndFailsTheJoinAfterItsTimeOut)
{
    const ScopedHandle go(createEvent(true, false));
    const ScopedHandle thread(createThread([&] {
        waitForObject(go.get(), kLong);
        return 0u;
    }));
    ASSERT_TRUE(thread);
    const auto start = std::chrono::steady_clock::now();
    setLastError(0);
    EXPECT_FALSE(joinThread(thread.get(), 200));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ETIMEDOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    setEvent(go.get());
    EXPECT_TRUE(joinThread(thread.get(), kLong));
    EXPECT_TRUE(joinThread(thread.get(), 0)) << "a second join of a joined thread";
}

TEST_F(ThreadJoinTest, AThreadJoiningItselfFailsAtOnce)
{
    std::atomic<Handle> self{kNullHandle};
    const ScopedHandle go(createEvent(true, false));
    bool joined = true;
    uint32_t reason = 0;
    std::chrono::steady_clock::duration took{};
    const ScopedHandle thread(createThread([&] {
        waitForObject(go.get(), kLong);
        const auto start = std::chrono::steady_clock::now();
        joined = joinThread(self.load(), kLong);
        reason = lastError();
        took = std::chrono::steady_clock::now() - start;
        return 0u;
    }));
    ASSERT_TRUE(thread);
    self = thread.get();
    setEvent(go.get());
    ASSERT_EQ(waitForObject(thread.get(), kLong).status, WaitStatus::Signalled);
    EXPECT_FALSE(joined);
    EXPECT_EQ(reason, static_cast<uint32_t>(EDEADLK));
    EXPECT_LT(took, 1s);
}

}  // namespace
}  // namespace platform
