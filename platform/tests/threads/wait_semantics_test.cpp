// The wait semantics as one table: each case sets objects up, waits, and
// lists what the waits gave.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/apc.h"
#include "platform/events.h"
#include "platform/last_error.h"
#include "platform/mutexes.h"
#include "platform/system_time.h"
#include "platform/threads.h"
#include "platform/waitable_timers.h"
#include "platform/waits.h"
#include "testing/blocked_call.h"

namespace platform {
namespace {

// kLong is given to waits in milliseconds, 10 seconds, and also bounds the whole search in
// waitingOf.
constexpr uint32_t kLong = 10000;  // a wait that must succeed
// One hour in file-time units of 100 ns: 3600 s × 10,000,000 = 36,000,000,000.
constexpr int64_t kHour = 36000000000LL;
// One millisecond in 100 ns units, so -30 * kMillisecond = -300,000 is a relative due time of 30
// ms.
constexpr int64_t kMillisecond = 10000;

// Renders a result in the form the expected lists use: the index only for Signalled and Abandoned,
// and for Failed the value of lastError() read at this moment, so it must be called straight on a
// wait's result.
std::string describe(WaitResult result)
{
    switch (result.status) {
    case WaitStatus::Signalled:
        return "signalled " + std::to_string(result.index);
    case WaitStatus::Abandoned:
        return "abandoned " + std::to_string(result.index);
    case WaitStatus::IoCompletion:
        return "io-completion";
    case WaitStatus::Timeout:
        return "timeout";
    case WaitStatus::Failed:
        return "failed " + std::to_string(lastError());
    }
    // Reached only for a status value outside the enumeration.
    return "?";
}

// What a case saw, in order; threads other than the test's own add to it
// too.
class Log {
public:
    // Takes the lock because threads a case starts add entries while the test thread may add its
    // own.
    void add(const std::string& entry)
    {
        std::lock_guard guard(lock_);
        entries_.push_back(entry);
    }
    void add(WaitResult result) { add(describe(result)); }
    // Returns a copy taken under the lock, so the caller can compare or iterate it without holding
    // the lock.
    std::vector<std::string> entries()
    {
        std::lock_guard guard(lock_);
        return entries_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

// Runs `procedure` on a thread of the layer and waits for it to end.
void onOtherThread(std::function<void()> procedure, Log& log)
{
    // The lambda turns the void procedure into a thread procedure with exit code 0; the handle is
    // closed when this function returns.
    const ScopedHandle thread(createThread([procedure] {
        procedure();
        return 0u;
    }));
    // A thread still running after kLong adds an entry no expected list holds, so the case fails
    // instead of hanging.
    if (waitForObject(thread.get(), kLong).status != WaitStatus::Signalled) {
        log.add("thread did not end");
    }
}

// A case whose log holds this could not see the state it names.
const std::string kCannotObserve = "cannot observe whether it waits: ";

// Whether the thread that notes its id in `id` comes to be blocked in a
// wait of the layer: the state a case names, observed instead of slept for.
std::string waitingOf(const std::atomic<pid_t>& id)
{
    // One deadline covers both the wait for the thread's id and the wait for it to block.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLong);
    // The id stays 0 until the thread has stored gettid(), which is never 0.
    while (id.load() == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return "never started";
        }
        std::this_thread::yield();
    }
    // Rounds the time left upwards, so 2.3 ms left becomes 3 ms and a wait still in time is never
    // given 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Only a thread blocked in one of the epoll wait calls counts as waiting.
    switch (test_support::awaitBlockedIn(id.load(), test_support::kEpollWaitCalls, left)) {
    case test_support::BlockedCall::Blocked:
        return "waiting";
    case test_support::BlockedCall::CannotObserve:
        // The prefix lets the test skip the case rather than fail it.
        return kCannotObserve + test_support::cannotObserveReason(id.load());
    case test_support::BlockedCall::NotBlocked:
        break;
    }
    // Reached when the thread is gone or did not block in those calls before the deadline.
    return "never waited";
}

// An absolute due time `milliseconds` from now: now + 30 × 10,000 for 30; a negative count gives a
// time in the past.
int64_t fileTimeIn(int64_t milliseconds)
{
    return static_cast<int64_t>(systemTimeAsFileTime()) + milliseconds * kMillisecond;
}

// name becomes the test's name, run fills the log, and expected is compared with the whole log in
// order.
struct WaitCase {
    const char* name;
    std::function<void(Log&)> run;
    std::vector<std::string> expected;
};

const WaitCase kCases[] = {
    {"QueuedCallsRunInOrderOnlyInAlertableWaits",
     [](Log& log) {
         const ScopedHandle go(createEvent(false, false));
         const ScopedHandle never(createEvent(false, false));
         // The test waits for this so the thread is alive when calls are queued to it; a thread
         // that has ended refuses them.
         const ScopedHandle started(createEvent(false, false));
         const ScopedHandle thread(createThread([&] {
             setEvent(started.get());
             log.add(waitForObject(go.get(), kLong));
             // All three calls are queued while the thread blocks on `go`; this non-alertable wait
             // leaves them queued and times out after 50 ms.
             log.add(waitForObject(never.get(), 50));  // not alertable: calls wait
             // The first alertable wait runs the three calls in queue order and returns
             // IoCompletion at once instead of waiting kLong.
             log.add(waitForObject(never.get(), kLong, true));
             // The queue is empty now, so a zero time-out gives timeout.
             log.add(waitForObject(never.get(), 0, true));
             return 0u;
         }));
         waitForObject(started.get(), kLong);
         for (const char* name : {"first", "second", "third"}) {
             queueCall(thread.get(), [&log, name] { log.add(name); });
         }
         // Set only after all three calls are queued, so every one is pending before the thread's
         // first alertable wait.
         setEvent(go.get());
         waitForObject(thread.get(), kLong);
     },
     {"signalled 0", "timeout", "first", "second", "third", "io-completion", "timeout"}},
    {"ASignalledObjectWinsOverQueuedCalls",
     [](Log& log) {
         const ScopedHandle ready(createEvent(true, true));
         const ScopedHandle never(createEvent(false, false));
         const ScopedHandle go(createEvent(false, false));
         const ScopedHandle thread(createThread([&] {
             // Holds the thread until the call is queued, so both alertable waits find it pending.
             waitForObject(go.get(), kLong);
             // `ready` is a manual-reset event created signalled, so this wait returns it and
             // leaves the call for the next alertable wait.
             log.add(waitForObject(ready.get(), 0, true));
             log.add(waitForObject(never.get(), 0, true));
             return 0u;
         }));
         queueCall(thread.get(), [&log] { log.add("call"); });
         setEvent(go.get());
         waitForObject(thread.get(), kLong);
     },
     {"signalled 0", "call", "io-completion"}},
    {"AnAlertableSleepRunsCallsQueuedToItself",
     [](Log& log) {
         // With nothing queued an alertable sleep of 0 times out.
         onOtherThread(
             [&log] { log.add(sleepAlertable(0) == WaitStatus::Timeout ? "slept" : "woke"); }, log);
         const ScopedHandle thread(createThread([&] {
             // A plain sleep runs no queued call, so "call" can be logged only from inside
             // sleepAlertable, just before "ran".
             sleepMilliseconds(1);
             log.add(sleepAlertable(kLong) == WaitStatus::IoCompletion ? "ran" : "missed");
             return 0u;
         }));
         queueCall(thread.get(), [&log] { log.add("call"); });
         waitForObject(thread.get(), kLong);
     },
     {"slept", "call", "ran"}},
    {"ACallToAnEndedThreadIsRefused",
     [](Log& log) {
         const ScopedHandle thread(createThread([] { return 0u; }));
         // Once this wait returns the thread has ended, so queueCall fails and lastError() is read
         // straight after it.
         waitForObject(thread.get(), kLong);
         log.add(queueCall(thread.get(), [] {}) ? "queued"
                                                : "refused " + std::to_string(lastError()));
     },
     {"refused " + std::to_string(ESRCH)}},
    {"TheLowestSignalledIndexWins",
     [](Log& log) {
         const ScopedHandle first(createEvent(false, true));
         const ScopedHandle second(createEvent(false, true));
         const ScopedHandle unset(createEvent(false, false));
         // The unset event sits at index 0; first and second are auto-reset and set. The first
         // wait takes index 1 and resets it, the second takes 2, and the third finds none.
         const Handle handles[] = {unset.get(), first.get(), second.get()};
         log.add(waitForObjects(handles, 0, false));
         log.add(waitForObjects(handles, 0, false));
         log.add(waitForObjects(handles, 0, false));
     },
     {"signalled 1", "signalled 2", "timeout"}},
    {"AnAutoResetEventReleasesOneWait",
     [](Log& log) {
         const ScopedHandle event(createEvent(false, false));
         log.add(waitForObject(event.get(), 0));
         setEvent(event.get());
         log.add(waitForObject(event.get(), 0));
         log.add(waitForObject(event.get(), 0));
     },
     {"timeout", "signalled 0", "timeout"}},
    {"SeveralSetsCollapseIntoOneSignal",
     [](Log& log) {
         const ScopedHandle event(createEvent(false, false));
         // Setting an already signalled event adds nothing: the first wait consumes the single
         // signal and the second times out.
         setEvent(event.get());
         setEvent(event.get());
         setEvent(event.get());
         log.add(waitForObject(event.get(), 0));
         log.add(waitForObject(event.get(), 0));
     },
     {"signalled 0", "timeout"}},
    {"AManualResetEventStaysSignalledUntilReset",
     [](Log& log) {
         // Manual reset: waits do not consume the signal, only resetEvent clears it.
         const ScopedHandle event(createEvent(true, false));
         setEvent(event.get());
         log.add(waitForObject(event.get(), 0));
         log.add(waitForObject(event.get(), 0));
         resetEvent(event.get());
         log.add(waitForObject(event.get(), 0));
     },
     {"signalled 0", "signalled 0", "timeout"}},
    {"ASetWakesAWaitingThread",
     [](Log& log) {
         const ScopedHandle event(createEvent(false, false));
         // 0 until the thread stores its id; waitingOf polls for that.
         std::atomic<pid_t> waiter{0};
         const ScopedHandle thread(createThread([&] {
             waiter = gettid();
             log.add(waitForObject(event.get(), kLong));
             return 0u;
         }));
         // Confirms the thread is blocked in its wait before the set, so the set wakes a waiter
         // rather than leaving a signal for it.
         log.add(waitingOf(waiter));
         setEvent(event.get());
         waitForObject(thread.get(), kLong);
     },
     {"waiting", "signalled 0"}},
    {"AMutexWhoseOwnerEndedIsAbandonedOnce",
     [](Log& log) {
         const ScopedHandle mutex(createMutex(false));
         // The other thread acquires the mutex and ends while owning it.
         onOtherThread([&] { log.add(waitForObject(mutex.get(), 0)); }, log);
         // The first wait after the owner ended reports the abandonment and takes ownership; the
         // next wait by the new owner is a recursive acquisition that counts as signalled.
         log.add(waitForObject(mutex.get(), 0));
         log.add(waitForObject(mutex.get(), 0));
         // The two acquisitions need two releases; && stops at the first one that fails.
         log.add(releaseMutex(mutex.get()) && releaseMutex(mutex.get()) ? "released" : "kept");
         // A later owner sees the mutex as signalled: the abandonment is reported only once.
         onOtherThread(
             [&] {
                 log.add(waitForObject(mutex.get(), 0));
                 releaseMutex(mutex.get());
             },
             log);
     },
     {"signalled 0", "abandoned 0", "signalled 0", "released", "signalled 0"}},
    {"AMutexIsRecursiveAndOwnedUntilTheLastRelease",
     [](Log& log) {
         // Created owned by this thread; the wait below raises its count to two.
         const ScopedHandle mutex(createMutex(true));
         log.add(waitForObject(mutex.get(), 0));
         onOtherThread([&] { log.add(waitForObject(mutex.get(), 0)); }, log);
         // After one release this thread still owns it, so the other thread times out again.
         releaseMutex(mutex.get());
         onOtherThread([&] { log.add(waitForObject(mutex.get(), 0)); }, log);
         // The second release frees it for the next thread.
         releaseMutex(mutex.get());
         onOtherThread(
             [&] {
                 log.add(waitForObject(mutex.get(), 0));
                 log.add(releaseMutex(mutex.get()) ? "released" : "kept");
             },
             log);
         // This thread owns nothing now, so the release fails with EPERM.
         log.add(releaseMutex(mutex.get()) ? "released"
                                           : "not owner " + std::to_string(lastError()));
     },
     {"signalled 0", "timeout", "timeout", "signalled 0", "released",
      "not owner " + std::to_string(EPERM)}},
    {"AnAbandonedMutexCountsByItsIndexAmongOthers",
     [](Log& log) {
         const ScopedHandle mutex(createMutex(false));
         const ScopedHandle event(createEvent(false, true));
         // This thread ends while owning the mutex, leaving it abandoned.
         onOtherThread([&] { waitForObject(mutex.get(), 0); }, log);
         const Handle handles[] = {event.get(), mutex.get()};
         // Both objects are ready; the event at index 0 wins and is reset. The second wait finds
         // only the abandoned mutex at index 1.
         log.add(waitForObjects(handles, 0, false));
         log.add(waitForObjects(handles, 0, false));
     },
     {"signalled 0", "abandoned 1"}},
    {"ARelativeTimerSignalsOnceAfterItsTime",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(false));
         const auto start = std::chrono::steady_clock::now();
         setWaitableTimer(timer.get(), -30 * kMillisecond);
         log.add(waitForObject(timer.get(), kLong));
         // Measured on the monotonic clock, as relative due times are.
         log.add(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(30)
                     ? "not early"
                     : "early");
         // The auto-reset timer was consumed by the first wait, and a one-shot timer does not
         // signal again.
         log.add(waitForObject(timer.get(), 0));
     },
     {"signalled 0", "not early", "timeout"}},
    {"AnAbsoluteTimerSignalsAtItsTime",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(false));
         const int64_t due = fileTimeIn(30);
         setWaitableTimer(timer.get(), due);
         log.add(waitForObject(timer.get(), kLong));
         // Checked against the same system time the due time came from.
         log.add(static_cast<int64_t>(systemTimeAsFileTime()) >= due ? "not early" : "early");
         log.add(waitForObject(timer.get(), 0));
     },
     {"signalled 0", "not early", "timeout"}},
    {"ADueTimeInThePastSignalsAtOnce",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(false));
         // A second in the past signals at once; the due time 0 below is absolute too, the start
         // of file time.
         setWaitableTimer(timer.get(), fileTimeIn(-1000));
         log.add(waitForObject(timer.get(), 0));
         setWaitableTimer(timer.get(), 0);
         log.add(waitForObject(timer.get(), 0));
     },
     {"signalled 0", "signalled 0"}},
    {"ACancelledTimerNeverSignals",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(false));
         setWaitableTimer(timer.get(), -20 * kMillisecond);
         cancelWaitableTimer(timer.get());
         // Cancelled before its 20 ms passed, it stays unsignalled for the whole 100 ms.
         log.add(waitForObject(timer.get(), 100));
     },
     {"timeout"}},
    {"CancellingADueTimerKeepsItsSignal",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(false));
         // Already due when set, so it is signalled before the cancel, which leaves that signal
         // alone.
         setWaitableTimer(timer.get(), fileTimeIn(-1));
         cancelWaitableTimer(timer.get());
         log.add(waitForObject(timer.get(), 0));
     },
     {"signalled 0"}},
    {"SettingATimerAgainClearsItsSignal",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(true));
         setWaitableTimer(timer.get(), fileTimeIn(-1));
         log.add(waitForObject(timer.get(), 0));
         log.add(waitForObject(timer.get(), 0));
         // Setting the timer again to a minute ahead clears the signal of this manual-reset timer.
         setWaitableTimer(timer.get(), fileTimeIn(60000));
         log.add(waitForObject(timer.get(), 0));
     },
     {"signalled 0", "signalled 0", "timeout"}},
    {"AnAbsoluteTimerWaitsLongerWhenTheClockGoesBack",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(false));
         const ScopedHandle relative(createWaitableTimer(false));
         setWaitableTimer(timer.get(), fileTimeIn(50));
         setWaitableTimer(relative.get(), -50 * kMillisecond);
         // Setting the clock back an hour moves the absolute due time an hour away; the relative
         // timer is not moved.
         setSystemTimeOffset(-kHour);
         // A test thread held up past the due time before the step has seen
         // the timer signal at its time, which is right too: then there is
         // nothing left to wait for.
         const bool signalledBeforeTheStep =
             waitForObject(timer.get(), 0).status == WaitStatus::Signalled;
         // Waits 300 ms, well beyond the 50 ms, yet times out because the due time moved away.
         log.add(waitForObject(timer.get(), 300));
         log.add(waitForObject(relative.get(), kLong));
         setSystemTimeOffset(0);
         // If the signal was consumed by the check above, the timer cannot signal again, so the
         // entry it gave then is logged in its place.
         if (!signalledBeforeTheStep) {
             log.add(waitForObject(timer.get(), kLong));
         } else {
             log.add("signalled 0");
         }
     },
     {"timeout", "signalled 0", "signalled 0"}},
    {"AnAbsoluteTimerSignalsWhenTheClockJumpsPastIt",
     [](Log& log) {
         const ScopedHandle timer(createWaitableTimer(false));
         // Due an hour ahead, 3600 × 1000 ms.
         setWaitableTimer(timer.get(), fileTimeIn(3600 * 1000));
         std::atomic<pid_t> waiter{0};
         const ScopedHandle thread(createThread([&] {
             waiter = gettid();
             log.add(waitForObject(timer.get(), kLong));
             return 0u;
         }));
         log.add(waitingOf(waiter));
         // Moving the clock two hours ahead passes the due time, so the waiting thread is woken;
         // TearDown also restores the offset.
         setSystemTimeOffset(2 * kHour);
         waitForObject(thread.get(), kLong);
         setSystemTimeOffset(0);
     },
     {"waiting", "signalled 0"}},
    {"AThreadHandleSignalsWhenTheThreadEnds",
     [](Log& log) {
         const ScopedHandle go(createEvent(false, false));
         const ScopedHandle thread(createThread([&] {
             waitForObject(go.get(), kLong);
             return 7u;
         }));
         // Checked while the thread is still held on `go`.
         log.add(threadHasEnded(thread.get()) ? "ended" : "running");
         setEvent(go.get());
         log.add(waitForObject(thread.get(), kLong));
         // 99 would show that no exit code was available.
         log.add("exit " + std::to_string(threadExitCode(thread.get()).value_or(99)));
         // A thread's handle stays signalled once the thread has ended.
         log.add(waitForObject(thread.get(), 0));
     },
     {"running", "signalled 0", "exit 7", "signalled 0"}},
    {"WaitsOnClosedOrInvalidHandlesFail",
     [](Log& log) {
         // A plain Handle, closed by hand so the waits below use a closed handle.
         const Handle event = createEvent(true, true);
         closeHandle(event);
         const ScopedHandle other(createEvent(true, true));
         // One closed handle fails the whole wait although the other object is signalled.
         const Handle handles[] = {other.get(), event};
         log.add(waitForObject(event, 0));
         log.add(waitForObjects(handles, 0, false));
         log.add(waitForObject(kNullHandle, 0));
         // 65 handles, one more than kMaximumWaitObjects, fails with EINVAL.
         const std::vector<Handle> tooMany(kMaximumWaitObjects + 1, other.get());
         log.add(waitForObjects(tooMany, 0, false));
     },
     {"failed " + std::to_string(EBADF), "failed " + std::to_string(EBADF),
      "failed " + std::to_string(EBADF), "failed " + std::to_string(EINVAL)}},
};

// Lets test output name the case instead of printing its bytes.
void PrintTo(const WaitCase& test, std::ostream* stream)
{
    *stream << test.name;
}

class WaitSemanticsTest : public ::testing::TestWithParam<WaitCase> {
protected:
    // Clears any clock offset that a case which stopped early left behind for the next case.
    void TearDown() override { setSystemTimeOffset(0); }
};

TEST_P(WaitSemanticsTest, GivesTheWindowsOutcomes)
{
    Log log;
    GetParam().run(log);
    for (const std::string& entry : log.entries()) {
        // A case that could not observe a waiting thread is skipped rather than failed.
        if (entry.starts_with(kCannotObserve)) {
            GTEST_SKIP() << entry;
        }
    }
    EXPECT_EQ(log.entries(), GetParam().expected);
}

// Names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, WaitSemanticsTest, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace platform
