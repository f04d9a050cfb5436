// The object behind a thread's handle (threads.cpp); apc.cpp queues calls
// through it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/posix/kernel_objects.h"
#include "platform/threads.h"

namespace platform::detail {

class ThreadObject : public WaitableObject {
public:
    ThreadObject(std::shared_ptr<ThreadContext> context, ThreadProcedure procedure);
    ~ThreadObject() override;

    bool isSignalledFor(const ThreadContext& waiter) override;
    Satisfaction satisfy(ThreadContext& waiter) override;

    bool start(const std::shared_ptr<ThreadObject>& self);
    // Fails with ESRCH once the thread has ended.
    bool queue(std::function<void()> call);
    std::optional<uint32_t> exitCode();
    bool runsOnCallingThread() const;
    // A join without a deadline.
    static constexpr int64_t kNoDeadline = -1;
    // Once the thread has ended (EBUSY before), waits until it has
    // terminated, until `deadline` at most (monotonic nanoseconds;
    // ETIMEDOUT then; see joinThread).
    bool join(int64_t deadline);

private:
    static void* run(void* argument);

    const std::shared_ptr<ThreadContext> context_;
    ThreadProcedure procedure_;
    pthread_t thread_{};
    bool started_ = false;
    // Under joinLock_: the thread was joined, so nothing may join or detach
    // it again.
    std::mutex joinLock_;
    bool joined_ = false;
    // Under dispatchLock():
    bool ended_ = false;
    uint32_t exitCode_ = 0;
};

}  // namespace platform::detail
