// Joining a thread: after its handle has signalled, the join follows the
// thread until it has left for good, within the same time-out, counted on
// the monotonic clock whatever the clock of the system does meanwhile;
// it never waits for itself. The system time is stepped through the
// layer's own offset: neither the machine's clock nor a time namespace
// (which moves only the monotonic and boot clocks) can step the wall clock
// for a test.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/events.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/system_time.h"
#include "platform/threads.h"
#include "platform/waits.h"
#include "testing/blocked_call.h"
#include "testing/watchdog.h"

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

// A thread whose procedure has returned and whose handle has signalled,
// held in its last steps until the test opens mayEnd.
struct HeldThread {
    Gate entered;
    Gate mayEnd;
    std::atomic<pid_t> id{0};
    ScopedHandle thread;

    HeldThread()
    {
        gLastStepsEntered = &entered;
        gLastStepsMayEnd = &mayEnd;
        gLastStepsEnded = false;
        thread.reset(createThread([this] {
            id = gettid();
            [[maybe_unused]] const LastSteps* steps = &tLastSteps;
            return 0u;
        }));
    }
    // The thread's last steps wait on mayEnd: it must not go first.
    ~HeldThread() { mayEnd.open(); }

    // Whether it got there.
    bool held()
    {
        return thread && waitForObject(thread.get(), kLong).status == WaitStatus::Signalled &&
               entered.awaitOpen();
    }
};

// The system call a thread of this process is in, as the kernel shows it:
// its number and its six arguments; nothing while it runs.
std::optional<std::array<unsigned long, 7>> systemCallOf(pid_t thread)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return std::nullopt;
    }
    long number = -1;
    std::array<unsigned long, 7> call{};
    const int got = std::fscanf(file, "%ld %lx %lx %lx %lx %lx %lx", &number, &call[1], &call[2],
                                &call[3], &call[4], &call[5], &call[6]);
    std::fclose(file);
    if (got != 7 || number < 0) {
        return std::nullopt;
    }
    call[0] = static_cast<unsigned long>(number);
    return call;
}

// Whether `joiner` comes to be in the join's last part: waiting, with a
// bound on the monotonic clock, for the thread `joined` to terminate. The
// C library's join waits on a futex word that holds the thread's id until
// the thread is gone; the build under ThreadSanitizer looks at the thread
// after each pause on the monotonic clock instead, as that is the join it
// sees.
test_support::BlockedCall awaitBoundedJoinWait(pid_t joiner, [[maybe_unused]] pid_t joined)
{
#if defined(__SANITIZE_THREAD__)
    const std::vector<long> calls = {SYS_clock_nanosleep, SYS_nanosleep};
    const std::function<bool(const std::array<unsigned long, 7>&)> isTheWait =
        [](const std::array<unsigned long, 7>& call) {
            return call[0] == SYS_nanosleep ||
                   (call[0] == SYS_clock_nanosleep && call[1] == CLOCK_MONOTONIC);
        };
#else
    const std::vector<long> calls = test_support::kFutexWaitCalls;
    const std::function<bool(const std::array<unsigned long, 7>&)> isTheWait =
        [joined](const std::array<unsigned long, 7>& call) {
            const unsigned long command = call[2] & FUTEX_CMD_MASK;
            const bool monotonic = command == FUTEX_WAIT || (command == FUTEX_WAIT_BITSET &&
                                                             (call[2] & FUTEX_CLOCK_REALTIME) == 0);
            return call[0] == SYS_futex && monotonic &&
                   call[3] == static_cast<unsigned long>(joined) && call[4] != 0;
        };
#endif
    const test_support::BlockedCall blocked =
        test_support::awaitBlockedIn(joiner, calls, std::chrono::milliseconds(kLong));
    if (blocked != test_support::BlockedCall::Blocked) {
        return blocked;
    }
    for (const auto deadline = std::chrono::steady_clock::now() + kBound;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(500us)) {
        const auto call = systemCallOf(joiner);
        if (call && isTheWait(*call)) {
            return test_support::BlockedCall::Blocked;
        }
    }
    return test_support::BlockedCall::NotBlocked;
}

class ThreadJoinTest : public ::testing::Test {
protected:
    void TearDown() override { setSystemTimeOffset(0); }
};

TEST_F(ThreadJoinTest, FollowsTheThreadsLastStepsThroughAStepOfTheClock)
{
    HeldThread held;
    ASSERT_TRUE(held.held());

    std::atomic<bool> joined{false};
    std::atomic<bool> endedFirst{false};
    std::atomic<pid_t> joinerId{0};
    std::thread joiner([&] {
        joinerId = gettid();
        joined = joinThread(held.thread.get(), kLong);
        endedFirst = gLastStepsEnded.load();
    });
    setSystemTimeOffset(kDay);
    for (const auto deadline = std::chrono::steady_clock::now() + kBound;
         joinerId.load() == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::yield();
    }
    // The step of the clock neither ended the join nor let it answer: it
    // waits, bounded, for the thread to leave.
    const test_support::BlockedCall joinWaits =
        awaitBoundedJoinWait(joinerId.load(), held.id.load());
    if (joinWaits == test_support::BlockedCall::CannotObserve) {
        held.mayEnd.open();
        test_support::joinWithin(joiner, "the joiner");
        GTEST_SKIP() << "cannot observe whether the join waits for the thread's end: "
                     << test_support::cannotObserveReason(joinerId.load());
    }
    EXPECT_EQ(joinWaits, test_support::BlockedCall::Blocked)
        << "the join never came to wait, bounded on the monotonic clock, for the thread to leave";
    EXPECT_FALSE(joined.load()) << "joined a thread still in its last steps";
    held.mayEnd.open();
    test_support::joinWithin(joiner, "the joiner");
    EXPECT_TRUE(joined.load());
    EXPECT_TRUE(endedFirst.load());
}

TEST_F(ThreadJoinTest, LastStepsThatOutlastTheTimeOutFailTheJoinAndALaterJoinSucceeds)
{
    constexpr uint32_t kTimeOut = 300;  // ms
    HeldThread held;
    ASSERT_TRUE(held.held());

    Gate returned;
    bool joined = true;
    uint32_t reason = 0;
    std::chrono::steady_clock::duration took{};
    std::thread joiner([&] {
        const auto start = std::chrono::steady_clock::now();
        joined = joinThread(held.thread.get(), kTimeOut);
        reason = lastError();
        took = std::chrono::steady_clock::now() - start;
        returned.open();
    });
    const bool cameBack = returned.awaitOpen();
    const bool stillHeld = !gLastStepsEnded.load();
    held.mayEnd.open();
    test_support::joinWithin(joiner, "the joiner");
    ASSERT_TRUE(cameBack) << "the join outlived its time-out while the thread's last steps ran";
    EXPECT_TRUE(stillHeld);
    EXPECT_FALSE(joined);
    EXPECT_EQ(reason, static_cast<uint32_t>(ETIMEDOUT));
    EXPECT_GE(took, std::chrono::milliseconds(kTimeOut));
    EXPECT_TRUE(joinThread(held.thread.get(), kLong)) << "once the thread has left";
    EXPECT_TRUE(gLastStepsEnded.load());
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
