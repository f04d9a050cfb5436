#include "platform/threads.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/last_error.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/thread_object.h"
#include "platform/waits.h"

namespace platform {

namespace detail {

namespace {

thread_local uint32_t tThreadId = 0;

// How long a thread whose last handle goes unjoined is given to leave its
// last steps before it is left to end alone.
constexpr int64_t kUnjoinedEndBound = 2000 * kNanosecondsPerMillisecond;

#if defined(__SANITIZE_THREAD__)
#define PAK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PAK_THREAD_SANITIZER 1
#endif
#endif

#if defined(PAK_THREAD_SANITIZER)
// Between two looks at a thread that is leaving.
constexpr timespec kJoinPause{0, 1000000};
#endif

// Joins `thread` once it has terminated, by `deadline` (monotonic
// nanoseconds): 0, ETIMEDOUT when it is still running then, or the
// system's error.
int joinBy(pthread_t thread, int64_t deadline)
{
#if defined(PAK_THREAD_SANITIZER)
    // ThreadSanitizer learns of a thread's end only through the joins it
    // intercepts, and pthread_clockjoin_np is not among them: without it,
    // it would take the thread's last writes and the owner's later frees
    // for a race. It does see pthread_tryjoin_np, which looks again after
    // each pause on the monotonic clock; a thread's last steps are over
    // within a look or two.
    for (;;) {
        const int error = pthread_tryjoin_np(thread, nullptr);
        if (error != EBUSY) {
            return error;
        }
        if (monotonicNanoseconds() >= deadline) {
            return ETIMEDOUT;
        }
        clock_nanosleep(CLOCK_MONOTONIC, 0, &kJoinPause, nullptr);
    }
#else
    const timespec until{static_cast<time_t>(deadline / 1000000000),
                         static_cast<long>(deadline % 1000000000)};
    return pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &until);
#endif
}

}  // namespace

ThreadObject::ThreadObject(std::shared_ptr<ThreadContext> context, ThreadProcedure procedure)
    : WaitableObject(ObjectKind::Thread), context_(std::move(context)),
      procedure_(std::move(procedure))
{}

ThreadObject::~ThreadObject()
{
    if (!started_) {
        return;
    }
    // A thread that has ended is joined, so that once its last handle is
    // gone it has left this library's code for good; one that has not (it
    // outlived its bound), that does not leave within a bound of its own,
    // or that drops its own last reference is left to end alone.
    bool ended = false;
    {
        std::lock_guard guard(dispatchLock());
        ended = ended_;
    }
    std::lock_guard joinGuard(joinLock_);
    if (joined_) {
        return;
    }
    if (!ended || pthread_equal(thread_, pthread_self()) ||
        joinBy(thread_, monotonicNanoseconds() + kUnjoinedEndBound) != 0) {
        pthread_detach(thread_);
    }
}

bool ThreadObject::runsOnCallingThread() const
{
    return started_ && pthread_equal(thread_, pthread_self()) != 0;
}

bool ThreadObject::join(int64_t deadline)
{
    {
        std::lock_guard guard(dispatchLock());
        if (!started_ || !ended_) {
            setLastError(EBUSY);
            return false;
        }
    }
    std::lock_guard joinGuard(joinLock_);
    if (joined_) {
        return true;
    }
    // The thread has signalled its end: what is left of it are its last
    // steps out of this layer and the run-time's (thread-local objects
    // among them), which normally wait for nothing. Still they get only
    // the rest of the caller's bound, on the monotonic clock, which no
    // setting of the wall clock moves: an unload waiting here holds the
    // host's loader lock. A thread that has not left by then may be joined
    // again later.
    const int error =
        deadline == kNoDeadline ? pthread_join(thread_, nullptr) : joinBy(thread_, deadline);
    if (error != 0) {
        setLastError(static_cast<uint32_t>(error));
        return false;
    }
    joined_ = true;
    return true;
}

bool ThreadObject::isSignalledFor(const ThreadContext&)
{
    return ended_;
}

Satisfaction ThreadObject::satisfy(ThreadContext&)
{
    return Satisfaction::Signalled;
}

void* ThreadObject::run(void* argument)
{
    // The thread holds itself until it has finished signalling.
    std::shared_ptr<ThreadObject> self(
        std::move(*static_cast<std::shared_ptr<ThreadObject>*>(argument)));
    delete static_cast<std::shared_ptr<ThreadObject>*>(argument);
    tThreadId = self->context_->id;
    adoptThreadContext(self->context_);
    uint32_t exitCode = 0xFFFFFFFF;
    try {
        exitCode = self->procedure_();
    } catch (...) {
        // Ends this thread only; the host process goes on.
    }
    self->procedure_ = nullptr;
    // Mutexes are abandoned before the handle signals, as waiters expect.
    endThreadContext(*self->context_);
    {
        std::lock_guard guard(dispatchLock());
        self->exitCode_ = exitCode;
        self->ended_ = true;
        self->wakeWaiters();
    }
    return nullptr;
}

bool ThreadObject::start(const std::shared_ptr<ThreadObject>& self)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // Faults caused by the thread itself must still reach it.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
        sigdelset(&all, signal);
    }
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    auto* argument = new std::shared_ptr<ThreadObject>(self);
    const int error = pthread_create(&thread_, nullptr, &ThreadObject::run, argument);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        delete argument;
        setLastError(static_cast<uint32_t>(error));
        return false;
    }
    started_ = true;
    return true;
}

bool ThreadObject::queue(std::function<void()> call)
{
    {
        std::lock_guard guard(dispatchLock());
        if (!context_->ended) {
            context_->calls.push_back(std::move(call));
            context_->wake();
            return true;
        }
    }
    setLastError(ESRCH);
    return false;
}

std::optional<uint32_t> ThreadObject::exitCode()
{
    std::lock_guard guard(dispatchLock());
    if (!ended_) {
        return std::nullopt;
    }
    return exitCode_;
}

}  // namespace detail

Handle createThread(ThreadProcedure procedure, uint32_t* threadId)
{
    auto context = std::make_shared<detail::ThreadContext>();
    if (!context->ok()) {
        return kNullHandle;
    }
    const uint32_t id = context->id;
    auto thread = std::make_shared<detail::ThreadObject>(std::move(context), std::move(procedure));
    // In the table before it runs, so that the thread may use its own
    // handle at once.
    const Handle handle = detail::insertHandle(thread);
    if (!thread->start(thread)) {
        const uint32_t reason = lastError();
        closeHandle(handle);
        setLastError(reason);
        return kNullHandle;
    }
    if (threadId != nullptr) {
        *threadId = id;
    }
    return handle;
}

uint32_t currentThreadId()
{
    if (detail::tThreadId == 0) {
        const auto context = detail::currentThreadContext();
        detail::tThreadId = context ? context->id : detail::newThreadId();
    }
    return detail::tThreadId;
}

bool joinThread(Handle thread, uint32_t timeoutMilliseconds)
{
    const auto object =
        detail::lookupHandleOf<detail::ThreadObject>(thread, detail::ObjectKind::Thread);
    if (!object) {
        return false;
    }
    if (object->runsOnCallingThread()) {
        setLastError(EDEADLK);
        return false;
    }
    // One deadline on the monotonic clock for the end, awaited as every
    // wait is, and for the last steps after it.
    const int64_t deadline =
        timeoutMilliseconds == kInfiniteWait
            ? detail::ThreadObject::kNoDeadline
            : detail::monotonicNanoseconds() +
                  static_cast<int64_t>(timeoutMilliseconds) * detail::kNanosecondsPerMillisecond;
    const WaitResult ended = waitForObject(thread, timeoutMilliseconds);
    if (ended.status != WaitStatus::Signalled) {
        if (ended.status == WaitStatus::Timeout) {
            setLastError(ETIMEDOUT);
        }
        return false;
    }
    return object->join(deadline);
}

void releaseHostThreads()
{
    detail::releaseHostThreadContexts();
}

bool threadHasEnded(Handle thread)
{
    const auto object =
        detail::lookupHandleOf<detail::ThreadObject>(thread, detail::ObjectKind::Thread);
    return object && object->exitCode().has_value();
}

std::optional<uint32_t> threadExitCode(Handle thread)
{
    const auto object =
        detail::lookupHandleOf<detail::ThreadObject>(thread, detail::ObjectKind::Thread);
    if (!object) {
        return std::nullopt;
    }
    return object->exitCode();
}

void sleepMilliseconds(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
