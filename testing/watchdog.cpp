/*
 * Each Watchdog starts a thread that waits on a condition variable until its deadline. The
 * destructor sets done_ under the lock, wakes that thread and joins it; if the deadline comes
 * first, the thread prints the test name, the wait and the bound, then aborts the process.
 * joinWithin puts one join under such a bound.
 */
#include "testing/watchdog.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace test_support {

namespace {

std::string currentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test current_test_info is null, so the message gets a placeholder instead.
    return info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                           : std::string("(outside a test)");
}

}  // namespace

Watchdog::Watchdog(std::string what, std::chrono::milliseconds bound)
{
    // Read here, on the constructing thread, and copied into the watcher, which itself runs
    // outside any test.
    const std::string test = currentTestName();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    watcher_ = std::thread([this, test, what = std::move(what), bound, deadline] {
        std::unique_lock hold(lock_);
        // The predicate form survives spurious wakeups and a disarm that comes before the wait
        // starts; true means done_ was set in time.
        if (disarmed_.wait_until(hold, deadline, [this] { return done_; })) {
            return;
        }
        // gtest's own report would never come: the test cannot return.
        std::fprintf(stderr, "%s: %s did not end within %lld ms; the test program ends here\n",
                     test.c_str(), what.c_str(), static_cast<long long>(bound.count()));
        std::fflush(stderr);
        // abort rather than exit, so that no destructors run while the stuck thread may still be
        // using what they would free.
        std::abort();
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard hold(lock_);
        done_ = true;
    }
    disarmed_.notify_one();
    watcher_.join();
}

void joinWithin(std::thread& thread, const std::string& what, std::chrono::milliseconds bound)
{
    // join would throw on a thread that is not joinable, so it returns at once.
    if (!thread.joinable()) {
        return;
    }
    const Watchdog watchdog(what, bound);
    thread.join();
}

}  // namespace test_support
