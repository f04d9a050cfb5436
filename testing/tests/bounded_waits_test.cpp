// The test support's own waits: each ends at its bound, and a wait that
// runs out fails the test or ends the program by name instead of holding
// the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/blocked_call.h"
#include "testing/child_exit.h"
#include "testing/poll_timeout.h"
#include "testing/process_runner.h"
#include "testing/running_process.h"
#include "testing/temp_folder.h"
#include "testing/watchdog.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond every bound below: only a wait that ignored its bound sees it.
constexpr auto kLongerThanAnyBound = 30s;

TEST(PollTimeoutTest, NeverEndsAPollBeforeItsDeadline)
{
    // Sub-millisecond values must round up to at least 1 ms, and values just past a millisecond
    // must round up too: 1 ms + 1 ns must give 2 ms, not 1, or the poll could end before the
    // deadline.
    for (const std::chrono::nanoseconds left :
         {std::chrono::nanoseconds(1ns), std::chrono::nanoseconds(1us),
          std::chrono::nanoseconds(999us), std::chrono::nanoseconds(1ms + 1ns),
          std::chrono::nanoseconds(10ms + 500us), std::chrono::nanoseconds(2s)}) {
        SCOPED_TRACE(left.count());
        const Clock::time_point deadline = Clock::now() + left;
        const int timeout = pollTimeoutUntil(deadline);
        const Clock::time_point after = Clock::now();
        // The timeout must cover what is still left after the call, yet be at most one millisecond
        // of rounding above what was asked.
        EXPECT_GE(std::chrono::milliseconds(timeout), deadline - after);
        EXPECT_LE(std::chrono::milliseconds(timeout), left + 1ms);
    }
    // A deadline already passed gives 0, a poll that does not wait; the far future saturates at
    // int's maximum instead of overflowing.
    EXPECT_EQ(pollTimeoutUntil(Clock::now() - 1ns), 0);
    EXPECT_EQ(pollTimeoutUntil(Clock::time_point::max()), std::numeric_limits<int>::max());
}

TEST(RunProcessTest, AProgramThatOutlivesItsLimitIsKilledAndFailsTheTest)
{
    ProcessOptions options;
    options.timeLimit = 300ms;
    const Clock::time_point start = Clock::now();
    ProcessResult result;
    // Passes only if runProcess reports its timeout as a nonfatal failure with this text; the
    // failure is caught here so the test itself does not fail.
    EXPECT_NONFATAL_FAILURE(result = runProcess("sleep", {"30"}, options),
                            "did not end within 300 ms; killed");
    EXPECT_LT(Clock::now() - start, kLongerThanAnyBound);
    // 128 plus the signal number is the code for a killed program: 137 for SIGKILL.
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
}

TEST(RunProcessTest, AProgramWithinItsLimitGivesItsCodeAndOutput)
{
    const ProcessResult result = runProcess("sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "out\n");
    EXPECT_EQ(result.err, "err\n");
}

TEST(ChildExitTest, AChildStillRunningAtTheBoundIsLeftRunningThenEnded)
{
    const SpawnedProcess sleeper = spawnProcess("sleep", {"30"});
    ASSERT_GT(sleeper.pid, 0);
    close(sleeper.out);
    close(sleeper.err);
    const Clock::time_point start = Clock::now();
    // The bound runs out with sleep still alive, so the wait returns false only after the full 200
    // ms, and kill with signal 0 then confirms the child was not killed.
    EXPECT_FALSE(awaitChildExit(sleeper.pid, 200ms));
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_EQ(kill(sleeper.pid, 0), 0) << "left running";
    // endChild sends SIGTERM and reaps; sleep dies of it, giving 128 + 15 = 143.
    EXPECT_EQ(endChild(sleeper.pid, SIGTERM, 10s, "sleep"), 128 + SIGTERM);
    // No child is left to wait for, since endChild already reaped it.
    EXPECT_FALSE(awaitChildExit(sleeper.pid, 0ms)) << "already reaped";
}

TEST(BlockedCallTest, SeesAProcessBlockedInItsCallAndNoOther)
{
    RunningProcess sleeper("sleep", {"30"});
    ASSERT_TRUE(sleeper.ok());
    // Either syscall number counts as being in the sleep.
    ASSERT_BLOCKED_IN(sleeper.pid(), std::vector<long>({SYS_clock_nanosleep, SYS_nanosleep}), 10s,
                      "sleep blocks in its sleep");
    // The same live process checked against the futex calls must read NotBlocked, not
    // CannotObserve.
    EXPECT_EQ(awaitBlockedIn(sleeper.pid(), kFutexWaitCalls, 100ms), BlockedCall::NotBlocked);
}

TEST(BlockedCallTest, AProcessThatEndedIsNotBlocked)
{
    // An empty folder is passed as the proc root: with no folder 4242 in it, the process reads as
    // ended.
    const TempFolder proc;
    EXPECT_EQ(awaitBlockedIn(4242, kFutexWaitCalls, 0ms, proc.path().string()),
              BlockedCall::NotBlocked);
}

// A host that hides the call: a sandbox without the file, or one whose
// file the test may not read (only root reads a 0000 file, so that case
// holds for other users alone).
TEST(BlockedCallTest, AProcessWhoseCallIsHiddenCannotBeObserved)
{
    const TempFolder proc;
    const std::string folder = proc.child("4242");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The process folder exists but has no syscall file, which must read as CannotObserve rather
    // than NotBlocked.
    EXPECT_EQ(awaitBlockedIn(4242, kFutexWaitCalls, 0ms, proc.path().string()),
              BlockedCall::CannotObserve);

    const std::string file = folder + "/syscall";
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0000);
    ASSERT_GE(fd, 0);
    // A line that starts with the futex number, as a process blocked in a futex wait would show.
    const std::string line = std::to_string(SYS_futex) + " 0x1 0x2\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
    if (geteuid() == 0) {
        EXPECT_EQ(awaitBlockedIn(4242, kFutexWaitCalls, 0ms, proc.path().string()),
                  BlockedCall::Blocked)
            << "root reads it whatever its mode";
    } else {
        EXPECT_EQ(awaitBlockedIn(4242, kFutexWaitCalls, 0ms, proc.path().string()),
                  BlockedCall::CannotObserve);
    }
}

TEST(WatchdogDeathTest, AWaitBeyondItsBoundEndsTheProgramNamingTheTestAndTheWait)
{
    // The threadsafe style runs the death test in a fresh execution of the program, so the
    // watchdog's thread starts in a clean child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child would sleep 30 s, but the watchdog aborts it after 100 ms; the expected text
    // checks that the message names the test, the wait and the bound.
    EXPECT_DEATH(
        {
            const Watchdog watchdog("the stuck wait", 100ms);
            std::this_thread::sleep_for(kLongerThanAnyBound);
        },
        "WatchdogDeathTest.AWaitBeyondItsBoundEndsTheProgramNamingTheTestAndTheWait: the stuck "
        "wait did not end within 100 ms");
}

TEST(WatchdogTest, AWaitWithinItsBoundGoesOn)
{
    std::thread quick([] {});
    // An empty thread ends at once, so the join finishes long before 10 s and the watchdog is
    // disarmed without effect.
    joinWithin(quick, "a quick thread", 10s);
    EXPECT_FALSE(quick.joinable());
}

}  // namespace
}  // namespace test_support
